// The joystick or game controller that "in_joystick" opens, polled once per input poll.
#pragma once

// Closes what is open and opens joystick "in_joystickNo" when "in_joystick" is set.
void IN_InitJoystick();
// Closes the controller and joystick; with quitSubsystem also SDL's joystick subsystem.
void IN_ShutdownJoystick(bool quitSubsystem);
// Posts the key and axis events of what changed since the last poll.
void IN_JoyMove();
