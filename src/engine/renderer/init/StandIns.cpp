#include "engine/renderer/init/StandIns.h"

#include "engine/core/Hunk.h"
#include "engine/core/String.h"
#include "engine/renderer/commands/StandIns.h"
#include "engine/renderer/state/RendererGlobals.h"

void R_InitShaders() {
  auto* stage = static_cast<shaderStage_t*>(Hunk_Alloc(int(sizeof(shaderStage_t))));
  stage->firstImage = rendererGlobals.defaultImage;
  auto** stages = static_cast<shaderStage_t**>(Hunk_Alloc(int(sizeof(shaderStage_t*))));
  stages[0] = stage;
  auto* shader = static_cast<shader_t*>(Hunk_Alloc(int(sizeof(shader_t))));
  T_strncpyz(shader->name, "<default>", int(sizeof(shader->name)));
  shader->numStages = 1;
  shader->stages = stages;
  rendererGlobals.shaders = {shader};
  rendererGlobals.defaultShader = shader;
}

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
