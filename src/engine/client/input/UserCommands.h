// The buttons the "+name" and "-name" commands hold, and the user command the client builds from
// them once per frame. Main thread only.
//
// FIXME: until key bindings and the mouse reach the user command, a button is simply held from
// its "+" command to its "-" command, and only the movement buttons and the view angles go into
// the command.
#pragma once

// Registers "+name" and "-name" of every button.
void IN_AddButtonCommands();
// Releases every button.
void IN_ClearButtons();

// The frame's user command, numbered cl.cmdNumber + 1 and stamped with cl.serverTime.
void CL_BuildUserCommand();
// "centerview": levels the view against the snapshot's delta angle.
void CL_CenterView_f();
