// The engine's initialisation, run by the application object once the start-up configuration has
// run: hunk, language, common cvars and commands, server, client, networking.
#pragma once

void Com_Init();
