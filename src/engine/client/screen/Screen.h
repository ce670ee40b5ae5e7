// The screen update: once per client frame, and at moments the player must see at once (a map
// load). Main thread only.
#pragma once

// FIXME: nothing is drawn until the renderer's frames, the cgame module's draw messages and the
// console drawing exist.
void SCR_UpdateScreen();
