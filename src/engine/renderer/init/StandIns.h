// Steps of renderer start-up and shutdown whose subsystems are not built yet, with the signatures
// their owners will give them.
//
// FIXME: each does nothing until its part of the renderer exists: the frame records and the
// render thread, images, framebuffers, vertex buffers and the tessellator, materials, skins,
// models, animations, cinematics, the scene, fonts and cube maps. Registrations answer as a
// renderer that has none of them: shader 0, no font.
#pragma once

#include "engine/renderer/Renderer.h"

// Frame records and the command queue.
void R_InitFrameData();
void R_InitNextFrame();
void R_SyncRenderThread();
// The render thread (r_smp).
void GLimp_StartRenderThread();
// Images.
void R_InitImages();
void R_ShutdownImages();
void R_ImageList_f();
// Framebuffer objects.
void R_InitFBOs();
void R_ShutdownFBOs();
void R_FBOList_f();
// Vertex and index buffers, the tessellator's arrays and the other buffers start-up makes.
void R_InitVBOs();
void R_ShutdownVBOs();
// Materials and the material system.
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
// Building every GLSL program permutation at once.
void GLSL_BuildAllShaders();
