#include "engine/renderer/init/StandIns.h"

void R_ShutdownMaterialSystem() {}
void R_InitAnimations() {}
void R_AnimationList_f() {}
void R_BuildCubeMaps() {}

qhandle_t RE_RegisterAnimation(const char*) { return 0; }
int R_AnimNumFrames(qhandle_t) { return 0; }
int R_AnimFrameRate(qhandle_t) { return 0; }
