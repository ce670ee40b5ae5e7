// The user command the client builds once per frame from the held buttons, the mouse motion
// gathered since the last frame and the joystick or controller axes. Main thread only.
#pragma once

// The frame's user command, numbered cl.cmdNumber + 1 and stamped with cl.serverTime.
void CL_BuildUserCommand();
// "centerview": levels the view against the snapshot's delta angle.
void CL_CenterView_f();
// Finds the cvars the user command reads, once the client registered them.
void CL_BindUserCommandCvars();
