/*
 * Starts and stops the whole renderer and hands the engine a table of its entry points. Through
 * that table R_Init resets the global state, opens the window and starts the subsystems,
 * RE_EndRegistration finishes work put off until media is registered, and RE_Shutdown undoes the
 * start, optionally keeping the window. The flag rendererGlobals.registered links them: it is set
 * at the end of a successful start and tells the shutdown whether there are GL objects to free.
 */
#include <utility>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/capture/VideoFrame.h"
#include "engine/renderer/buffers/BufferSet.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/commands/FrontEnd2D.h"
#include "engine/renderer/fonts/Fonts.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/scene/VisTests.h"
#include "engine/renderer/frontend/views/EntityLighting.h"
#include "engine/renderer/frontend/views/EntitySurfaces.h"
#include "engine/renderer/frontend/views/LightInteractionHook.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VisTestQueries.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/init/CubeProbeBuild.h"
#include "engine/renderer/init/GfxInfo.h"
#include "engine/renderer/init/RendererCommands.h"
#include "engine/renderer/init/WindowSystem.h"
#include "engine/renderer/init/WorldMap.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/entities/MdvEntities.h"
#include "engine/renderer/models/entities/SkeletalEntities.h"
#include "engine/renderer/models/registry/ModelQueries.h"
#include "engine/renderer/models/registry/ModelRegistry.h"
#include "engine/renderer/models/registry/SkeletalLoaders.h"
#include "engine/renderer/models/registry/SkinRegistry.h"
#include "engine/renderer/models/skeletons/Skeletons.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/registry/DynamicShaders.h"
#include "engine/renderer/shaders/registry/GeneratedTexture.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/EntityText.h"

namespace {

constexpr int kLightMapMode = 3;
constexpr int kVertexLightMode = 1;

// A value of sv_cheats that does not parse as a boolean counts as cheats off.
bool CheatsAllowed() {
  bool cheats = false;
  return Cvar::ParseBool(Cvar::GetValue("sv_cheats"), cheats) && cheats;
}

// Must run before the rest of the start reads settings: the legacy cvars are registered first,
// then the settings are latched.
void RegisterSettings() {
  R_RegisterLegacyCvars();
  R_LatchSettings();
  Cvar::Latch(r_glDebugProfile);
  R_CopyShadowMapSizes();
}

// Without cheats, modes other than 1 and 3 are replaced: 0 (fullbright) or 2 (grid) becomes 3, and
// the setting is rewritten to match. A map view then forces light maps, and only when none is on
// can r_showVertexColors force vertex lighting. These debug overrides leave the r_lightMode
// setting alone.
void ChooseLightMode() {
  rendererGlobals.lightMode = r_lightMode.Get();
  if (!CheatsAllowed() && rendererGlobals.lightMode != kVertexLightMode &&
      rendererGlobals.lightMode != kLightMapMode) {
    rendererGlobals.lightMode = kLightMapMode;
    r_lightMode.Set(kLightMapMode);
    Cvar::Latch(r_lightMode);
  }
  const cvar_t* const mapViews[] = {r_showNormalMaps, r_showMaterialMaps, r_showLightMaps,
                                    r_showDeluxeMaps};
  for (const cvar_t* view : mapViews) {
    if (view->integer != 0) {
      rendererGlobals.lightMode = kLightMapMode;
      return;
    }
  }
  if (r_showVertexColors.Get()) rendererGlobals.lightMode = kVertexLightMode;
}

// Static reflections need normal, deluxe and specular mapping and no physical mapping.
void CheckStaticReflections() {
  // Starts from the user's setting and clears the flag for each unmet condition, without returning
  // early, so one start warns about all of them. The setting itself stays on, which lets
  // RE_EndRegistration tell refused reflections from ones never asked for.
  glConfigExt.reflectionMapping = r_reflectionMapping.Get();
  if (!glConfigExt.reflectionMapping) return;
  if (r_normalMapping->integer == 0) {
    Log::Warn(
        "Unable to use static reflections without normal mapping, make sure you enable "
        "r_normalMapping");
    glConfigExt.reflectionMapping = false;
  }
  if (r_deluxeMapping->integer == 0) {
    Log::Warn(
        "Unable to use static reflections without deluxe mapping, make sure you enable "
        "r_deluxeMapping");
    glConfigExt.reflectionMapping = false;
  }
  if (r_specularMapping->integer == 0) {
    Log::Warn(
        "Unable to use static reflections without specular mapping, make sure you enable "
        "r_specularMapping");
    glConfigExt.reflectionMapping = false;
  }
  if (r_physicalMapping->integer != 0) {
    Log::Warn(
        "Unable to use static reflections with physical mapping, make sure you disable "
        "r_physicalMapping");
    glConfigExt.reflectionMapping = false;
  }
}

// A drop the back end raised in its last list ends nothing more while the renderer goes.
void SyncForShutdown() {
  // Shutdown must go on to free the GL objects, so the drop is logged here and not passed up.
  try {
    R_SyncRenderThread();
  } catch (const Sys::DropErr& err) {
    Log::Warn("%s", err.message());
  }
}

// Returns false when no window could be opened. The commands are registered by then, so
// RE_Shutdown is still needed to remove them. On success the caller's two records receive copies
// of the configuration.
bool R_Init(GLConfig* config, GLConfigExt* configExt) {
  Log::Debug("----- R_Init -----");
  rendererGlobals = {};
  backEnd = {};
  tessStream = {};
  // Fills tables inside rendererGlobals, so it has to follow the reset above.
  R_BuildTables();
  RegisterSettings();
  R_AddCommands();
  // The shader set that the window's start builds creates the reflection programs from it.
  CheckStaticReflections();
  if (!GLimp_Init()) return false;

  ChooseLightMode();
  R_InitFrameData();
  R_InitNextFrame();
  R_InitImages();
  R_InitFBOs();
  R_InitVBOs();
  R_LatchMaterialSettings();
  R_InitShaders();
  R_InitSkins();
  R_ModelInit();
  // Each model type here gets a surface adder and an interaction adder, so a new type has to be
  // entered in both groups.
  R_SetModelSurfaceAdder(MODEL_MDV, R_AddMDVSurfaces);
  R_SetModelSurfaceAdder(MODEL_MD5, R_AddMD5Surfaces);
  R_SetModelSurfaceAdder(MODEL_IQM, R_AddIQMSurfaces);
  R_SetModelInteractionAdder(MODEL_MDV, R_AddMDVInteractions);
  R_SetModelInteractionAdder(MODEL_MD5, R_AddMD5Interactions);
  R_SetModelInteractionAdder(MODEL_IQM, R_AddIQMInteractions);
  R_SetLightInteractionBuilder(R_AddLightInteractions);
  R_InitAnimations();
  R_InitFreeType();
  R_InitVisTests();
  R_InitVisTestQueries();
  GL_CheckErrors(__FILE__, __LINE__);

  R_PrintGfxInfo();
  Log::Debug("----- finished R_Init -----");
  *config = glConfig;
  *configExt = glConfigExt;
  R_SyncRenderThread();

  RE_ClearScene();
  rendererGlobals.registered = true;
  return true;
}

// Can follow a failed start as well as a finished one: the steps guarded by registered are skipped
// after a failure, the rest run regardless. With destroyWindow false the window and context
// survive, and the next R_Init reuses them through GLimp_Init's short path.
void RE_Shutdown(bool destroyWindow) {
  Log::Debug("RE_Shutdown( destroyWindow = %i )", int(destroyWindow));
  R_RemoveCommands();
  if (rendererGlobals.registered) {
    // The render thread has to be done with its last list before images and buffers it may use are
    // deleted.
    SyncForShutdown();
    R_ForgetVideos();
    GL_DisableVertexAttribArrays();
    R_ShutdownImages();
    R_ShutdownVBOs();
    R_ShutdownFBOs();
    R_ShutdownVisTestQueries();
  }
  R_ShutdownFonts();
  R_ShutdownAnimations();
  R_ShutdownSkeletalModels();
  R_ShutdownMaterialSystem();
  GLSL_ForgetWorld();
  // Comes after the deletions above, because they need the context.
  if (destroyWindow) GLimp_ShutdownWindowSystem();
  rendererGlobals.registered = false;
}

// With r_lazyShaders 1 the GLSL programs are all built at this point. Cube maps are built only if
// reflections passed CheckStaticReflections; when the user asked for them and they were refused, a
// notice says so.
void RE_EndRegistration() {
  R_SyncRenderThread();
  if (r_lazyShaders.Get() == 1) GLSL_BuildAllShaders();
  if (glConfigExt.reflectionMapping) {
    if (r_autoBuildCubeMaps.Get() != 0) R_BuildCubeMaps();
  } else if (r_reflectionMapping.Get() && r_autoBuildCubeMaps.Get() != 0) {
    Log::Notice("Unable to build reflection cubemaps due to incorrect graphics settings");
  }
}

// An animation file is read while the render thread may be reading the table.
qhandle_t RegisterAnimation(const char* name) {
  R_SyncRenderThread();
  return RE_RegisterAnimation(name);
}

// Takes the caller's buffer without copying and leaves the caller an empty vector. The stream held
// before ends up in previous and is freed on return.
void RE_SetBotDebugDrawStream(std::vector<uint8_t>& data) {
  std::vector<uint8_t> previous = std::exchange(botDebugDrawStream, std::move(data));
  data = {};
}

}  // namespace

const refexport_t* GetRefAPI() {
  // Entries are matched to the members of refexport_t by position, so the order here must follow
  // that struct; swapping two functions with the same signature would still compile. The table is
  // static, so the returned pointer stays valid.
  static const refexport_t exports{
      RE_Shutdown,
      R_Init,
      RE_EndRegistration,
      RE_SetBotDebugDrawStream,
      RE_BeginFrame,
      RE_EndFrame,
      RE_Finish,
      RE_SetColor,
      RE_SetClipRegion,
      RE_StretchPic,
      RE_RotatedPic,
      RE_StretchPicGradient,
      RE_Add2dPolys,
      RE_Add2dPolysIndexed,
      RE_SetMatrixTransform,
      RE_ResetMatrixTransform,
      RE_ScissorEnable,
      RE_ScissorSet,
      RE_SetColorGrading,
      RE_TakeVideoFrame,
      RE_RegisterShader,
      RE_RegisterFont,
      RE_UnregisterFont,
      R_GlyphForCodePoint,
      R_GlyphForUTF8,
      RE_RegisterModel,
      RE_RegisterSkin,
      RE_SetWorldVisData,
      RE_LoadWorldMap,
      R_GetEntityToken,
      RE_GetModelBounds,
      RE_InterpolateTag,
      RE_FindBoneIndex,
      RegisterAnimation,
      R_AnimationFrameCount,
      R_AnimationFrameRate,
      RE_RegisterVisTest,
      RE_GetVisTestResult,
      RE_GetTextureSize,
      RE_GetShaderName,
      R_RemapShader,
      RE_LoadDynamicShader,
      RE_SetWhenTokens,
      RE_GenerateTexture,
      RE_ClearScene,
      RE_AddRefEntityToScene,
      RE_AddPolyToScene,
      RE_AddOnePolyToScene,
      RE_AddDynamicLightToScene,
      RE_AddScaledLightToScene,
      RE_RenderScene,
      RE_AddVisTestToScene,
      RE_ReleaseVisTest,
      R_PointsVisible,
      R_PointsVisibleExtended,
      R_LightForPoint,
      RE_ProjectMark,
      RE_BuildSkeleton,
      RE_CheckSkeleton,
  };
  return &exports;
}
