// Steps of renderer start-up and shutdown whose subsystems are not built yet, with the signatures
// their owners will give them.
//
// FIXME: each does the least its callers rely on until its part of the renderer exists: the
// materials and the material system, skins, models, animations, cinematics, the scene's
// visibility tests, fonts and cube maps. Registrations answer as a renderer that has none of
// them: shader 0, no font.
#pragma once

#include "engine/renderer/Renderer.h"

// Materials and the material system: for now only the default material, on the default image.
void R_InitShaders();
qhandle_t RE_RegisterShader(const char* name, int flags);
void R_ShaderList_f();
void R_ShaderExp_f();
void R_ShutdownMaterialSystem();
// Skins, models and animations.
void R_InitSkins();
void R_SkinList_f();
void R_ModelInit();
void R_Modellist_f();
void R_InitAnimations();
void R_AnimationList_f();
// The scene and its visibility tests.
void R_InitVisTests();
void RE_ClearScene();
// Cinematics.
void CIN_CloseAllVideos();
// Fonts.
font_t* RE_RegisterFont(const char* fontName, int pointSize);
void RE_UnregisterFont(font_t* font);
void RE_UnregisterFont_All();
// Reflection cube maps ("buildcubemaps").
void R_BuildCubeMaps();
