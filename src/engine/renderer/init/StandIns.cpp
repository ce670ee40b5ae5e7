#include "engine/renderer/init/StandIns.h"

void R_ShutdownMaterialSystem() {}
void R_InitSkins() {}
void R_SkinList_f() {}
void R_ModelInit() {}
void R_Modellist_f() {}
void R_InitAnimations() {}
void R_AnimationList_f() {}
void R_InitVisTests() {}
void RE_ClearScene() {}
void CIN_CloseAllVideos() {}
font_t* RE_RegisterFont(const char*, int) { return nullptr; }
void RE_UnregisterFont(font_t*) {}
void RE_UnregisterFont_All() {}
void R_BuildCubeMaps() {}
