// Steps of renderer start-up and shutdown whose subsystems are not built yet, with the signatures
// their owners will give them.
//
// FIXME: each does the least its callers rely on until its part of the renderer exists: the
// material system, animations, cube maps and most of the BSP world. Registrations
// answer as a renderer that has none of them: handle 0.
#pragma once

#include "engine/renderer/Renderer.h"

// The material system.
void R_ShutdownMaterialSystem();
// Animations.
void R_InitAnimations();
void R_AnimationList_f();
// Reflection cube maps ("buildcubemaps").
void R_BuildCubeMaps();
// What the cgame module asks: animations.
// Without them nothing loads and every handle is 0.
qhandle_t RE_RegisterAnimation(const char* name);
int R_AnimNumFrames(qhandle_t animation);
int R_AnimFrameRate(qhandle_t animation);
