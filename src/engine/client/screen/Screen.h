// The screen update: once per client frame, and at moments the player must see at once (a map
// load). Main thread only.
#pragma once

// Milliseconds the renderer's front end and back end spent on the last frame ("com_speeds").
extern int rendererFrontEndMsec;
extern int rendererBackEndMsec;

// Brackets the frame with the renderer's frame begin and end while the renderer runs.
// FIXME: nothing is drawn between them until the cgame module's draw messages and the console
// drawing exist.
void SCR_UpdateScreen();
