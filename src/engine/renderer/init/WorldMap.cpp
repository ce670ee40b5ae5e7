// The export table's world entry points: the map's file through the packages, the renderer's
// settings into the loader core, and a refused map into a drop.
#include "engine/renderer/init/WorldMap.h"

#include <cmath>
#include <string>
#include <system_error>

#include "engine/bsp/MapError.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/FSError.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/tess/SkyBox.h"
#include "engine/renderer/backend/tess/SurfaceEntries.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/init/WorldBuffers.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/CubeProbeGrid.h"
#include "engine/renderer/world/LightModes.h"
#include "engine/renderer/world/WorldLoader.h"

namespace {

// Storage for the one loaded world; rendererGlobals.world points here only after a load has
// succeeded.
world_t loadedWorld;
// Borrowed from the caller of RE_SetWorldVisData and read at the next load, so the data must live
// until then.
const std::uint8_t* externalVis;

// Missing shaders all draw as the renderer's one default shader.
shader_t* FindWorldShader(const char* name, int kind) {
  shader_t* shader = R_FindShader(name, shaderKind_t(kind), RSF_DEFAULT);
  return shader->isDefault ? rendererGlobals.defaultShader : shader;
}

// Looks the fog up as a shader of the same name and copies its colour and opaque depth. The result
// is true for any name.
bool FogParms(const char* name, float colour[3], float* depthForOpaque) {
  const shader_t* shader = R_FindShader(name, shaderKind_t::SHADER_3D_DYNAMIC, RSF_DEFAULT);
  for (int k = 0; k < 3; ++k) colour[k] = shader->fogColor[k];
  *depthForOpaque = shader->fogDepthForOpaque;
  return true;
}

// Each kind gets NoPicmip, so the picmip setting does not shrink lighting data. The RGBE kinds,
// internal light maps and the default grid keep the default filter of imageParams_t, while the
// others ask for LINEAR. Both grid kinds replace CLAMP with EDGE_CLAMP.
imageParams_t WorldImageParams(WorldImageKind kind) {
  imageParams_t params;
  params.wrapS = params.wrapT = WrapType::CLAMP;
  switch (kind) {
    case WorldImageKind::InternalLightmap:
    case WorldImageKind::RgbeLightmap:
      params.flags = ImageFlags::Lightmap | ImageFlags::NoPicmip;
      break;
    case WorldImageKind::FileLightmap:
      params.flags = ImageFlags::Lightmap | ImageFlags::NoPicmip;
      params.filter = FilterType::LINEAR;
      break;
    case WorldImageKind::FileDeluxeMap:
    case WorldImageKind::InternalDeluxeMap:
      params.flags = ImageFlags::NormalMap | ImageFlags::NoPicmip;
      params.filter = FilterType::LINEAR;
      break;
    case WorldImageKind::RgbeDeluxeMap:
      params.flags = ImageFlags::NormalMap | ImageFlags::NoPicmip;
      break;
    case WorldImageKind::LightGrid:
      params.flags = ImageFlags::NoPicmip;
      params.filter = FilterType::LINEAR;
      params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
      break;
    case WorldImageKind::DefaultLightGrid:
      params.flags = ImageFlags::NoPicmip;
      params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
      break;
  }
  return params;
}

image_t* CreateWorldImage(const char* name, const std::uint8_t* rgba, int width, int height,
                          int depth, WorldImageKind kind) {
  const imageParams_t params = WorldImageParams(kind);
  // Light grids are 3D textures even at a depth of 1: a 64 x 64 x 1 grid takes this branch, while
  // a light map of depth 1 becomes a 2D image.
  if (depth > 1 || kind == WorldImageKind::LightGrid || kind == WorldImageKind::DefaultLightGrid) {
    return R_Create3DImage(name, rgba, width, height, depth, params);
  }
  return R_CreateImage(name, &rgba, width, height, 1, params);
}

image_t* FindWorldImage(const char* name, WorldImageKind kind) {
  return R_FindImageFile(name, WorldImageParams(kind));
}

}  // namespace

void RE_SetWorldVisData(const uint8_t* vis) { externalVis = vis; }

// Reads the map and its optional entity text, loads the world, creates its buffers, then chooses
// the light modes from what the load found. A map that cannot be read or is refused ends in a
// drop.
void RE_LoadWorldMap(const char* name) {
  if (rendererGlobals.worldMapLoaded) Sys::Drop("ERROR: attempted to redundantly load world map");
  Log::Debug("----- RE_LoadWorldMap( %s ) -----", name);
  const float sun[3] = {0.45f, 0.3f, 0.9f};
  const float length = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
  for (int i = 0; i < 3; ++i) {
    // The length is sqrt(0.2025 + 0.09 + 0.81) = 1.05, so the default sun direction becomes about
    // (0.429, 0.286, 0.857).
    rendererGlobals.sunDirection[i] = sun[i] / length;
    rendererGlobals.ambientLight[i] = r_forceAmbient->value;
  }
  // Set before the file is read, so a load that drops also blocks another one until the flag is
  // cleared, as R_Init does.
  rendererGlobals.worldMapLoaded = true;

  std::error_code err;
  const std::string bsp = FS::PakPath::ReadFile(name, err);
  if (err) Sys::Drop("RE_LoadWorldMap: %s not found", name);

  rendererGlobals.worldLightMapping = false;
  rendererGlobals.worldDeluxeMapping = false;
  rendererGlobals.worldHDR = false;
  rendererGlobals.world = nullptr;

  std::string entPath(name);
  // The name maps/a.bsp gives maps/a.ent; a name without a dot just gets .ent added.
  entPath = entPath.substr(0, entPath.rfind('.')) + ".ent";
  const std::string entityText = FS::PakPath::ReadFile(entPath, err);
  // A missing entity file is normal and the load goes on; other read errors drop.
  if (err && err != FS::filesystem_error::no_such_file) {
    Sys::Drop("Could not read file '%s': %s", entPath, err.message());
  }

  // Filled by position, so the order must match WorldLoadSettings. Several neighbours are both
  // floats or both bools, and swapping two of those would still compile.
  const WorldLoadSettings settings{r_forceAmbient->value,
                                   r_ambientScale->value,
                                   r_overbrightIgnoreMapSettings.Get(),
                                   glConfigExt.deluxeMapping,
                                   R_RemapShader,
                                   FindWorldShader,
                                   r_subdivisions->value,
                                   r_stitchCurves->integer != 0,
                                   r_precomputedLighting->integer != 0,
                                   glConfigExt.max3DTextureSize > 0,
                                   {CreateWorldImage, FindWorldImage},
                                   FogParms};
  try {
    R_LoadWorldFromBytes(loadedWorld, name, bsp, entityText, settings, externalVis);
  } catch (const Bsp::MapError& error) {
    // The loader reports a bad map with an exception; turning it into a drop here leaves
    // rendererGlobals.world null.
    Sys::Drop(error.what());
  }
  R_CreateWorldVBO(loadedWorld);
  R_SetUpCubeProbeGrid(loadedWorld, std::uint32_t(r_cubeProbeSpacing.Get()));
  R_BuildSkyBox();
  R_ClearFlares();
  // Published once the buffers, probe grid and sky box are ready, so readers of the pointer see
  // them in place.
  rendererGlobals.world = &loadedWorld;
  // Must follow the load: the map flags, light grid images and overbright values are read from
  // rendererGlobals as it left them.
  const WorldLighting lighting{rendererGlobals.worldLightMapping,
                               rendererGlobals.worldDeluxeMapping,
                               glConfigExt.deluxeMapping,
                               rendererGlobals.lightGrid1Image != nullptr,
                               rendererGlobals.lightGrid2Image != nullptr,
                               rendererGlobals.mapOverBrightBits,
                               rendererGlobals.overbrightClamping};
  // The requested light mode is only a starting point: it is weighed against what the map and the
  // settings offer, with separate results for the world and for models.
  const WorldLightModes modes = R_ChooseWorldLightModes(rendererGlobals.lightMode, lighting);
  rendererGlobals.worldLightMode = modes.worldLightMode;
  rendererGlobals.worldDeluxeMode = modes.worldDeluxeMode;
  rendererGlobals.modelLightMode = modes.modelLightMode;
  rendererGlobals.modelDeluxeMode = modes.modelDeluxeMode;
  rendererGlobals.mapLightFactor = modes.mapLightFactor;
  // The world's shaders are all found: the programs that size by them are built now.
  GLSL_InitWorldShaders();
}
