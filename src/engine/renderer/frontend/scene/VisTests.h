// Visibility tests: slots the cgame module registers, placed in each frame's scene, measured by the
// back end and read back a frame later. Handles are slot + 1; 0 is never valid.
//
// Main thread only; they work before the renderer is registered too.
#pragma once

#include "engine/core/MathVector.h"
#include "engine/renderer/state/ViewRecords.h"

// Clears every slot: at renderer start.
void R_InitVisTests();
// 0 when all 256 slots are taken.
qhandle_t RE_RegisterVisTest();
void RE_AddVisTestToScene(qhandle_t handle, const vec3_t position, float depthOffset,
                          float halfExtent);
// 0 for a handle outside 1..256.
float RE_GetVisTestResult(qhandle_t handle);
void RE_ReleaseVisTest(qhandle_t handle);
