#include "engine/renderer/init/StandIns.h"

void R_InitFrameData() {}
void R_InitNextFrame() {}
void R_SyncRenderThread() {}
void GLimp_StartRenderThread() {}
void R_InitImages() {}
void R_ShutdownImages() {}
void R_ImageList_f() {}
void R_InitFBOs() {}
void R_ShutdownFBOs() {}
void R_FBOList_f() {}
void R_InitVBOs() {}
void R_ShutdownVBOs() {}
void R_InitShaders() {}
qhandle_t RE_RegisterShader(const char*, int) { return 0; }
void R_ShaderList_f() {}
void R_ShaderExp_f() {}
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
void GLSL_BuildAllShaders() {}
