#include "engine/renderer/init/StandIns.h"

void R_ShutdownMaterialSystem() {}
void R_InitSkins() {}
void R_SkinList_f() {}
void R_Modellist_f() {}
void R_InitAnimations() {}
void R_AnimationList_f() {}
void R_BuildCubeMaps() {}
qhandle_t RE_RegisterModel(const char*) { return 0; }
qhandle_t RE_RegisterSkin(const char*) { return 0; }

void R_ModelBounds(qhandle_t, float* mins, float* maxs) {
  for (int i = 0; i < 3; ++i) mins[i] = maxs[i] = 0;
}

qhandle_t RE_RegisterAnimation(const char*) { return 0; }
int R_AnimNumFrames(qhandle_t) { return 0; }
int R_AnimFrameRate(qhandle_t) { return 0; }
