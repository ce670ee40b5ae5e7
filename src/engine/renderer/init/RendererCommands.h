// The console commands a renderer start registers and its shutdown removes.
#pragma once

void R_AddCommands();
void R_RemoveCommands();
