/*
 * Reworks the stages in the working shader so that fewer stages draw more. CollapseStages first
 * folds a lightmap into its colour stage, then notes the first stage of each map type and moves
 * normal, specular and glow maps into the diffuse or reflection stage, switching the emptied
 * stages off. The other two steps look at the first numStages stages: one switches them by
 * settings and hardware support, the other decides the lighting features and puts neutral images
 * where a map is not used. All of them change workingShader in place and pass results on through
 * the stage types, active flags and bundles.
 */
#include "engine/renderer/shaders/registry/StageCollapse.h"

#include <algorithm>
#include <iterator>

#include "engine/core/Log.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

const char* Name() { return workingShader.shader.name; }

// Stages of these types are passed over in the lightmap collapse, so colour, normal, lightmap
// still folds as if the normal map were not in between.
bool IsMaterialMap(stageKind_t type) {
  return type == stageKind_t::NORMALMAP || type == stageKind_t::HEIGHTMAP ||
         type == stageKind_t::PHYSICALMAP || type == stageKind_t::SPECULARMAP;
}

// The lightmap stage's own colour and alpha sources are lost in the fold, so only plain ones
// qualify.
bool PlainColor(const shaderStage_t& stage) {
  return (stage.rgbGen == colorSource_t::IDENTITY_LIGHTING ||
          stage.rgbGen == colorSource_t::IDENTITY) &&
         stage.alphaGen == alphaSource_t::IDENTITY;
}

// The colour stage and a lightmap after it become one lit stage; gives the lightmap switched off.
// A lightmap before its colour stage is left as written: both draw.
shaderStage_t* CollapseLightmap() {
  shaderStage_t* color = nullptr;
  for (shaderStage_t& stage : workingShader.stages) {
    if (!stage.active || IsMaterialMap(stage.type)) continue;
    if (color == nullptr) {
      bool colorMap =
          stage.type == stageKind_t::COLORMAP || stage.type == stageKind_t::COLLAPSE_COLORMAP;
      // The first stage that counts decides: if it is no plain colour map, or uses environment
      // coordinates, nothing is folded.
      if (!colorMap || !PlainColor(stage) || stage.tcGenEnvironment) return nullptr;
      color = &stage;
      continue;
    }
    bool lightmap = stage.type == stageKind_t::LIGHTMAP && PlainColor(stage) &&
                    (stage.glState & GLS_DEPTHFUNC_BITS) == 0;
    // Any other stage between the two ends the search, as folding across it would change what is
    // drawn over what.
    if (!lightmap) return nullptr;
    // Only the type of the colour stage changes. Nothing of the lightmap stage is carried over,
    // neither its image nor its blend bits.
    color->type = color->type == stageKind_t::COLORMAP ? stageKind_t::DIFFUSEMAP
                                                       : stageKind_t::COLLAPSE_DIFFUSEMAP;
    // Switched off, it still counts as the shader's lightmap in the duplicate check.
    stage.active = false;
    return &stage;
  }
  return nullptr;
}

// The first active stage of each type, null when there is none. The pointers go into
// workingShader.stages and hold only while its stages stay in place.
struct Remembered {
  shaderStage_t* glow = nullptr;
  shaderStage_t* diffuse = nullptr;
  shaderStage_t* normal = nullptr;
  shaderStage_t* specular = nullptr;
  shaderStage_t* reflection = nullptr;
  shaderStage_t* lightmap = nullptr;
};

// A later stage of the same type only gets a warning: it stays active and is not folded. The
// message must hold exactly one %s, for the shader's name.
void Remember(shaderStage_t*& first, shaderStage_t& stage, const char* message) {
  if (first == nullptr) {
    first = &stage;
  } else {
    Log::Warn(message, Name());
  }
}

Remembered CheckDuplicates(shaderStage_t* collapsedLightmap) {
  Remembered first;
  // Set before the loop, so a shader with a colour stage and two lightmaps folds the first and
  // warns about the second.
  first.lightmap = collapsedLightmap;
  for (shaderStage_t& stage : workingShader.stages) {
    if (!stage.active) continue;
    switch (stage.type) {
      case stageKind_t::GLOWMAP:
        Remember(first.glow, stage, "more than one glow map stage in shader '%s'");
        break;
      // A colour stage that CollapseLightmap has just made a DIFFUSEMAP is found here, which is
      // how it comes to take the other maps. COLLAPSE_DIFFUSEMAP falls to the default case and
      // takes none.
      case stageKind_t::DIFFUSEMAP:
        Remember(first.diffuse, stage, "more than one diffuse map stage in shader '%s'");
        break;
      case stageKind_t::NORMALMAP:
        Remember(first.normal, stage, "more than one normal map stage in shader '%s'");
        break;
      case stageKind_t::SPECULARMAP:
        Remember(first.specular, stage, "more than one specular map stage in shader '%s'");
        break;
      case stageKind_t::REFLECTIONMAP:
        Remember(first.reflection, stage, "more than one reflection map stage in shader '%s'");
        break;
      case stageKind_t::LIGHTMAP:
        Remember(first.lightmap, stage, "more than one lightmap stage in shader '%s'");
        break;
      default:
        break;
    }
  }
  return first;
}

// Copies the whole bundle, with its modifier count and pointer. The source keeps its own, so the
// caller must switch that stage off.
void MoveToBundle(shaderStage_t& from, shaderStage_t& to, int bundle) {
  to.bundles[bundle] = from.bundles[TB_COLORMAP];
}

void CollapseMaps(const Remembered& first) {
  for (shaderStage_t& stage : workingShader.stages) {
    if (stage.type != stageKind_t::HEATHAZEMAP && stage.type != stageKind_t::LIQUIDMAP) continue;
    // These stages are read with their image in the colour bundle though it serves as a normal
    // map. The bundle is copied over before it is reset, and the reset one gets its modifier
    // storage back.
    textureModifier_t* modifiers = stage.bundles[TB_COLORMAP].modifiers;
    stage.bundles[TB_NORMALMAP] = stage.bundles[TB_COLORMAP];
    stage.bundles[TB_COLORMAP] = {};
    stage.bundles[TB_COLORMAP].modifiers = modifiers;
  }
  // The normal stage is switched off here, but first.normal stays set, so a diffuse stage below
  // still gets the same map.
  if (first.reflection != nullptr && first.normal != nullptr) {
    Log::Debug("found reflection collapsible stage in shader '%s':", Name());
    first.reflection->collapseKind = stageCollapse_t::REFLECTION;
    first.reflection->type = stageKind_t::COLLAPSE_REFLECTIONMAP;
    MoveToBundle(*first.normal, *first.reflection, TB_NORMALMAP);
    first.normal->active = false;
  }
  shaderStage_t* diffuse = first.diffuse;
  if (diffuse == nullptr ||
      (first.normal == nullptr && first.specular == nullptr && first.glow == nullptr)) {
    return;
  }
  Log::Debug("found Phong lighting collapsible stage in shader '%s'", Name());
  diffuse->collapseKind = stageCollapse_t::PHONG;
  if (shaderStage_t* normal = first.normal) {
    MoveToBundle(*normal, *diffuse, TB_NORMALMAP);
    // Intensity, scale, format and the height flag describe the normal map, so they must move with
    // it or be lost when its stage goes off.
    diffuse->normalIntensityExpression = normal->normalIntensityExpression;
    std::copy(std::begin(normal->normalScale), std::end(normal->normalScale), diffuse->normalScale);
    std::copy(std::begin(normal->normalFormat), std::end(normal->normalFormat),
              diffuse->normalFormat);
    diffuse->heightMapInNormalMap = normal->heightMapInNormalMap;
    normal->active = false;
  }
  if (shaderStage_t* specular = first.specular) {
    MoveToBundle(*specular, *diffuse, TB_MATERIALMAP);
    diffuse->specularExponentMin = specular->specularExponentMin;
    diffuse->specularExponentMax = specular->specularExponentMax;
    specular->active = false;
  }
  if (shaderStage_t* glow = first.glow) {
    MoveToBundle(*glow, *diffuse, TB_GLOWMAP);
    glow->active = false;
  }
}

// Tells whether the stage stays on. litSeen is only ever set, never cleared, so the caller starts
// it at false and keeps it over the whole loop.
bool SwitchedOn(const shaderStage_t& stage, bool& litSeen) {
  switch (stage.type) {
    case stageKind_t::REFLECTIONMAP:
    case stageKind_t::COLLAPSE_REFLECTIONMAP:
      return glConfigExt.reflectionMapping;
    case stageKind_t::REFRACTIONMAP:
    case stageKind_t::DISPERSIONMAP:
      return false;
    case stageKind_t::HEATHAZEMAP:
      return r_heatHaze->integer != 0;
    case stageKind_t::LIGHTMAP:
    case stageKind_t::DIFFUSEMAP:
    case stageKind_t::COLLAPSE_DIFFUSEMAP:
      litSeen = true;
      return true;
    case stageKind_t::ATTENUATIONMAP_XY:
    case stageKind_t::ATTENUATIONMAP_XZ:
      return glConfigExt.realtimeLighting && r_realtimeLightingRenderer.Get() == kLegacyLightRenderer;
    default:
      return true;
  }
}

}  // namespace

void CollapseStages() {
  // The lightmap the collapse switched off still counts as the first one.
  CollapseMaps(CheckDuplicates(CollapseLightmap()));
}

void SwitchStagesByFeature() {
  bool litSeen = false;
  for (unsigned i = 0; i < workingShader.numStages; ++i) {
    shaderStage_t& stage = workingShader.stages[i];
    // With r_showLightMaps on, all that follows the first lit stage goes off: of lightmap, colour,
    // glow only the lightmap is left.
    if (r_showLightMaps->integer != 0 && litSeen) {
      stage.active = false;
      continue;
    }
    // Without liquid mapping the stage stays on as an ordinary lit one with a white image.
    if (stage.type == stageKind_t::LIQUIDMAP && r_liquidMapping->integer == 0) {
      stage.type = stageKind_t::COLLAPSE_DIFFUSEMAP;
      stage.bundles[TB_COLORMAP].images[0] = rendererGlobals.whiteImage;
      continue;
    }
    if (stage.type == stageKind_t::LIGHTMAP) {
      stage.bundles[TB_COLORMAP].images[0] = rendererGlobals.whiteImage;
    }
    if (!SwitchedOn(stage, litSeen)) stage.active = false;
  }
}

void SetLightingFeatures() {
  const shader_t& shader = workingShader.shader;
  for (unsigned i = 0; i < workingShader.numStages; ++i) {
    shaderStage_t& stage = workingShader.stages[i];
    // References to the stage's own pointers, so assigning a fallback image below changes the
    // stage.
    image_t*& normal = stage.bundles[TB_NORMALMAP].images[0];
    image_t*& height = stage.bundles[TB_HEIGHTMAP].images[0];
    image_t*& material = stage.bundles[TB_MATERIALMAP].images[0];
    image_t*& glow = stage.bundles[TB_GLOWMAP].images[0];
    // Noted now because the flat image may replace the normal map before the scale is worked out
    // at the end.
    bool hadNormal = normal != nullptr;
    if (!hadNormal) stage.heightMapInNormalMap = false;
    stage.useNormalMapping = hadNormal && glConfigExt.normalMapping;
    // A normal map counts here even when normal mapping itself is off; otherwise a material map is
    // needed.
    stage.useDeluxeMapping =
        glConfigExt.deluxeMapping && (stage.useNormalMapping || hadNormal || material != nullptr);
    stage.useReliefMapping = glConfigExt.reliefMapping && !shader.reliefMappingOff &&
                             (stage.heightMapInNormalMap || height != nullptr);
    stage.useGlowMapping = r_glowMapping->integer != 0 && glow != nullptr;
    // Both kinds keep their image in the same bundle, so the collapse kind decides how it is read
    // and at most one of the two is on.
    if (stage.collapseKind == stageCollapse_t::PBR) {
      stage.usePhysicalMapping = material != nullptr && glConfigExt.physicalMapping;
      stage.useSpecularMapping = false;
    } else {
      stage.useSpecularMapping = material != nullptr && glConfigExt.specularMapping;
      stage.usePhysicalMapping = false;
    }
    // Any state bit besides the depth mask turns relief off, blending as well as an alpha test.
    // This must come before the next step, which reads the result.
    if (stage.useReliefMapping && (stage.glState & ~GLS_DEPTHMASK_TRUE) != 0) {
      Log::Debug(
          "Workaround: disabling relief mapping for stage %d in shader '%s' because of alpha "
          "mask",
          int(i), shader.name);
      stage.useReliefMapping = false;
    }
    // The flat image takes over only when nothing reads the normal map. If it also holds the
    // heights and relief mapping is on, it stays even with normal mapping off.
    if (!stage.heightMapInNormalMap) {
      if (!stage.useNormalMapping) normal = rendererGlobals.flatImage;
    } else if (!stage.useNormalMapping && !stage.useReliefMapping) {
      stage.heightMapInNormalMap = false;
      normal = rendererGlobals.flatImage;
    }
    // Specular mapping with a black image adds no highlight. It also replaces a physical map that
    // cannot be used, which would otherwise be read as a specular one.
    if (!stage.useSpecularMapping && !stage.usePhysicalMapping && glConfigExt.specularMapping) {
      stage.useSpecularMapping = true;
      material = rendererGlobals.blackImage;
    }
    if (!stage.useGlowMapping) glow = rendererGlobals.blackImage;
    if (hadNormal) {
      // NormalFormat stores only 1 or -1, so a zero means that no format was given and the signs
      // become 1. With format X -Y Z, a scale of 2 2 turns into 2 -2; the third factor counts only
      // while the normal map holds heights.
      if (stage.normalFormat[0] == 0) {
        for (int8_t& sign : stage.normalFormat) sign = 1;
      }
      stage.normalScale[0] *= stage.normalFormat[0];
      stage.normalScale[1] *= stage.normalFormat[1];
      if (stage.heightMapInNormalMap) stage.normalScale[2] *= stage.normalFormat[2];
    }
  }
}
