// The frame bracket and the frame-level commands of the renderer's export table, and the adders of
// the view commands the front end queues for each view.
//
// Main thread only; nothing happens while the renderer is not registered.
#pragma once

#include <cstdint>

struct drawSurf_t;

// Applies the settings that changed (overdraw stencil, texture filter, GL error checks) and
// queues the draw-buffer command.
void RE_BeginFrame();
// Applies window settings that changed (swap interval, fullscreen, border), queues the swap,
// hands the list to the back end and moves to the next frame record. The milliseconds the front
// end and the back end spent go through the pointers that are not null; both counts restart.
void RE_EndFrame(int* frontEndMsec, int* backEndMsec);
void RE_Finish();

// Each copies the front end's current view definition and parameters into its command.
void R_AddDrawViewCmd(bool depthPass);
// The view's debug geometry batches of the current frame record, from firstBatch on.
void R_AddDebugDrawCmd(int firstBatch, int numBatches);
void R_AddPreparePortalCmd(drawSurf_t* surface);
void R_AddFinalisePortalCmd(drawSurf_t* surface);
void R_AddPostProcessCmd();
