/*
 * Turns map names from shader scripts into images in a stage's bundles, and supplies the small
 * readers for names, vectors, wave forms, clamp words and surface flags. The typed loaders all end
 * in LoadMap; most come in two forms, one taking a name and one reading the rest of the line
 * first. LoadMap checks whether the feature is on, tries the built-in names, then asks for an
 * image with parameters drawn from the stage and from workingShader. Those parameters are read at
 * the moment of loading, so stage options must be set first. A true result does not promise an
 * image, as a switched-off feature also counts as success.
 */
#include "engine/renderer/shaders/registry/StageMaps.h"

#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/images/ImageLoading.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/records/ShaderNames.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

const char* ShaderName() { return workingShader.shader.name; }

// A row with zero in both columns still has a use: ApplySurfaceParm accepts the word and changes
// nothing.
struct SurfaceParm {
  const char* name;
  uint32_t surfaceFlags;
  uint32_t contentFlags;
};

// Searched in order: the first "metal" and "glass" rows win over the later ones.
constexpr SurfaceParm kSurfaceParms[] = {
    {"clipmissile", 0, 0x80},
    {"water", 0, 0x20},
    {"slag", 0, 0x10},
    {"lava", 0, 0x8},
    {"playerclip", 0, 0x10000},
    {"monsterclip", 0, 0x20000},
    {"nodrop", 0, 0x80000000},
    {"nonsolid", 0x4000, 0},
    {"blood", 0, 0x20},
    {"origin", 0, 0x1000000},
    {"trans", 0, 0x20000000},
    {"translucent", 0, 0x20000000},
    {"detail", 0, 0x8000000},
    {"structural", 0, 0x10000000},
    {"areaportal", 0, 0x8000},
    {"clusterportal", 0, 0x100000},
    {"donotenter", 0, 0x200000},
    {"donotenterlarge", 0, 0x400000},
    {"fog", 0, kContentsFog},
    {"sky", 0x4, 0},
    {"lightfilter", 0x8000, 0},
    {"alphashadow", 0x10000, 0},
    {"hint", 0x100, 0},
    {"slick", 0x2, 0},
    {"noimpact", 0x10, 0},
    {"nomarks", 0x20, 0},
    {"nooverlays", 0x20, 0},
    {"ladder", 0x8, 0},
    {"nodamage", 0x1, 0},
    {"monsterslick", 0x4000000, 0},
    {"glass", 0x200000, 0},
    {"splash", 0x40, 0},
    {"metal", 0x1000, 0},
    {"metalsteps", 0x1000, 0},
    {"nosteps", 0x2000, 0},
    {"woodsteps", 0x40000, 0},
    {"grasssteps", 0x80000, 0},
    {"gravelsteps", 0x100000, 0},
    {"carpetsteps", 0x2000000, 0},
    {"snowsteps", 0x400000, 0},
    {"roofsteps", 0x800000, 0},
    {"rubble", 0x1000000, 0},
    {"nodraw", 0x80, 0},
    {"pointlight", 0x800, 0},
    {"nolightmap", 0x400, 0},
    {"nodlight", 0, 0},
    {"monsterslicknorth", 0x10000000, 0},
    {"monsterslickeast", 0x20000000, 0},
    {"monsterslicksouth", 0x40000000, 0},
    {"monsterslickwest", 0x8000000, 0},
    {"metal", 0x1000, 0},
    {"stone", 0, 0},
    {"wood", 0x40000, 0},
    {"cardboard", 0, 0},
    {"liquid", 0, 0},
    {"glass", 0, 0},
    {"plastic", 0, 0},
    {"ricochet", 0, 0},
    {"surftype10", 0, 0},
    {"surftype11", 0, 0},
    {"surftype12", 0, 0},
    {"surftype13", 0, 0},
    {"surftype14", 0, 0},
    {"surftype15", 0, 0},
    {"trigger", 0, 0},
    {"flashlight_trigger", 0, 0},
    {"aassolid", 0, 0},
    {"aasobstacle", 0, 0},
    {"nullNormal", 0, 0},
    {"discrete", 0, 0},
};
static_assert(std::size(kSurfaceParms) == 70);

struct ClampWord {
  const char* word;
  WrapType wrap;
};
constexpr ClampWord kClampWords[] = {
    {"clamp", WrapType::CLAMP},          {"edgeClamp", WrapType::EDGE_CLAMP},
    {"zeroClamp", WrapType::ZERO_CLAMP}, {"alphaZeroClamp", WrapType::ALPHA_ZERO_CLAMP},
    {"noClamp", WrapType::REPEAT},
};

const ClampWord* FindClampWord(const char* word) {
  for (const ClampWord& clamp : kClampWords) {
    if (T_stricmp(word, clamp.word) == 0) return &clamp;
  }
  return nullptr;
}

// Holds a pointer to a member instead of an image, so the image is looked up in rendererGlobals
// when a map is loaded and the table can be built before any image exists.
struct BuiltinMap {
  const char* names[4];
  image_t* RendererGlobals::*image;
};
const BuiltinMap kBuiltinMaps[] = {
    {{"$whiteimage", "$white", "_white", "*white"}, &RendererGlobals::whiteImage},
    {{"$blackimage", "$black", "_black", "*black"}, &RendererGlobals::blackImage},
    {{"$flatimage", "$flat", "_flat", "*flat"}, &RendererGlobals::flatImage},
};

// Whether the kind's feature is off, so that its map is not loaded.
bool SwitchedOff(stageKind_t kind) {
  switch (kind) {
    case stageKind_t::GLOWMAP:
      return r_glowMapping->integer == 0;
    case stageKind_t::NORMALMAP:
      // Relief mapping alone is reason enough to load normal maps, because the height may be
      // stored in their alpha channel. Separate height maps below need relief mapping itself.
      return !glConfigExt.normalMapping && !glConfigExt.reliefMapping;
    case stageKind_t::HEIGHTMAP:
      return !glConfigExt.reliefMapping;
    case stageKind_t::PHYSICALMAP:
      return !glConfigExt.physicalMapping;
    case stageKind_t::SPECULARMAP:
      return !glConfigExt.specularMapping;
    case stageKind_t::REFLECTIONMAP:
      return !glConfigExt.reflectionMapping;
    default:
      return false;
  }
}

imageParams_t MapImageParams(const shaderStage_t& stage, stageKind_t kind) {
  const shader_t& shader = workingShader.shader;
  imageParams_t params;
  // Either quality flag implies full resolution here, even if noPicMip was not set with it.
  if (stage.noPicMip || stage.highQuality || stage.forceHighQuality || shader.noPicMip) {
    params.flags |= ImageFlags::NoPicmip;
  }
  if (stage.fitScreen || shader.fitScreen) params.flags |= ImageFlags::FitScreen;
  if (kind == stageKind_t::NORMALMAP || kind == stageKind_t::HEATHAZEMAP ||
      kind == stageKind_t::LIQUIDMAP) {
    params.flags |= ImageFlags::NormalMap;
  }
  // For the colour map this works because EndStage fills glState before it calls LoadMap.
  if (stage.glState & kAlphaTestBits) params.flags |= ImageFlags::AlphaTested;
  params.filter = stage.ownFilter ? stage.imageFilter : shader.imageFilter;
  // One flag governs both axes: the pair comes entirely from the stage or entirely from the
  // shader.
  params.wrapS = stage.ownWrap ? stage.wrapS : shader.wrapS;
  params.wrapT = stage.ownWrap ? stage.wrapT : shader.wrapT;
  params.minDimension = shader.imageMinDimension;
  params.maxDimension = shader.imageMaxDimension;
  return params;
}

using NamedLoader = bool (*)(shaderStage_t&, const char*, int);

// Ties a file name suffix to the loader and bundle for the texture found under it.
struct ExtraMap {
  const char* suffix;
  const char* description;
  NamedLoader loader;
  int bundle;
};
// The type of the loader field picks the overloads that take a name. "_glow" and "_luma" share a
// bundle, so when both files exist the later row replaces the image of the earlier one.
const ExtraMap kExtraMaps[] = {
    {"_norm", "DarkPlaces normal map", LoadNormalHeightMap, TB_NORMALMAP},
    {"_bump", "DarkPlaces height map", LoadHeightMap, TB_HEIGHTMAP},
    {"_gloss", "DarkPlaces specular map", LoadSpecularMap, TB_MATERIALMAP},
    {"_glow", "DarkPlaces glow map", LoadGlowMap, TB_GLOWMAP},
    {"_luma", "Tenebrae glow map", LoadGlowMap, TB_GLOWMAP},
};

// Gives a loader that takes a name its counterpart that reads the name from the script. A line
// without a name fails before the loader is called.
template <NamedLoader loader>
bool LoadFromLine(shaderStage_t& stage, const char** text, int bundle) {
  char name[kMaxMapName];
  if (!ReadMapName(text, name)) return false;
  return loader(stage, name, bundle);
}

}  // namespace

bool LightStylesShown() { return rendererGlobals.lightMode == 3 && r_lightStyles->integer != 0; }

bool HasPrefix(const char* word, const char* prefix) {
  return T_stricmpn(word, prefix, int(std::strlen(prefix))) == 0;
}

void SetNormalFormatWhenUnset(shaderStage_t& stage, int8_t ySign) {
  // A zero first component means that no format is set, so the first caller wins. If a "normalMap"
  // line has stored 1, -1, 1, a later call with ySign 1 changes nothing.
  if (stage.normalFormat[0] != 0) return;
  stage.normalFormat[0] = 1;
  stage.normalFormat[1] = ySign;
  stage.normalFormat[2] = 1;
}

// Joins the remaining words of the line with single spaces, so "a   b" becomes "a b", since a map
// may be written as several words. The buffer size is passed to each append. On an empty line the
// name is left empty and the result is false.
bool ReadMapName(const char** text, char (&name)[kMaxMapName]) {
  name[0] = '\0';
  for (;;) {
    const char* word = COM_ParseExt(text, false);
    if (word[0] == '\0') break;
    if (name[0] != '\0') T_strcat(name, int(sizeof(name)), " ");
    T_strcat(name, int(sizeof(name)), word);
  }
  if (name[0] != '\0') return true;
  Log::Warn("'map' missing parameter in shader '%s'", ShaderName());
  return false;
}

// Expects each parenthesis as a word of its own, as in "( 1 0.5 0 )". On failure the components
// read so far have already been overwritten, so callers should not use the vector then.
bool ReadVector3(const char** text, float (&vector)[3]) {
  if (std::strcmp(COM_ParseExt(text, false), "(") != 0) {
    Log::Warn("missing parenthesis in shader '%s'", ShaderName());
    return false;
  }
  for (float& value : vector) {
    const char* word = COM_ParseExt(text, false);
    if (word[0] == '\0') {
      Log::Warn("missing vector element in shader '%s'", ShaderName());
      return false;
    }
    value = ParseScriptFloat(word);
  }
  if (std::strcmp(COM_ParseExt(text, false), ")") != 0) {
    Log::Warn("missing parenthesis in shader '%s'", ShaderName());
    return false;
  }
  return true;
}

void ReadWaveForm(const char** text, waveForm_t& wave) {
  const char* word = COM_ParseExt(text, false);
  if (word[0] == '\0') {
    Log::Warn("missing waveform parm in shader '%s'", ShaderName());
    return;
  }
  wave.function = NameToWaveFunc(word);
  // A short line only warns: the function and the values read before the gap are kept, and the
  // remaining fields stay as they were.
  if (!ReadFloats(text, {&wave.base, &wave.amplitude, &wave.phase, &wave.frequency})) {
    Log::Warn("missing waveform parm in shader '%s'", ShaderName());
  }
}

// Stops at the first absent value and reports its zero-based position. With four targets and the
// line "1 2", two are stored and missing becomes 2. On success missing is not written, and it may
// be null.
bool ReadFloats(const char** text, std::initializer_list<float*> values, int* missing) {
  int position = 0;
  for (float* value : values) {
    const char* word = COM_ParseExt(text, false);
    if (word[0] == '\0') {
      if (missing != nullptr) *missing = position;
      return false;
    }
    *value = ParseScriptFloat(word);
    ++position;
  }
  return true;
}

waveFunction_t NameToWaveFunc(const char* name) {
  // The search starts at GF_SIN, so any enumerators below it cannot be named in a script. An
  // unknown name falls back to GF_SIN.
  for (int i = GF_SIN; i < kWaveFunctions; ++i) {
    if (T_stricmp(name, WaveFunctionName(waveFunction_t(i))) == 0) return waveFunction_t(i);
  }
  Log::Warn("invalid genfunc name '%s' in shader '%s'", name, ShaderName());
  return GF_SIN;
}

// Tries the whole word first, then an axis letter followed by a clamp word. "clamp" sets both
// axes; "tclamp" sets only wrapT and leaves wrapS untouched; "xclamp" is refused.
bool ParseClampType(const char* word, WrapType& wrapS, WrapType& wrapT) {
  if (const ClampWord* clamp = FindClampWord(word)) {
    wrapS = wrapT = clamp->wrap;
    return true;
  }
  char axis = word[0];
  // An empty word must stop here, or the lookup below would start past its terminator.
  if (axis == '\0') return false;
  const ClampWord* clamp = FindClampWord(word + 1);
  if (clamp == nullptr) return false;
  if (axis == 's' || axis == 'S') {
    wrapS = clamp->wrap;
    return true;
  }
  if (axis == 't' || axis == 'T') {
    wrapT = clamp->wrap;
    return true;
  }
  return false;
}

bool ApplySurfaceParm(const char* name) {
  for (const SurfaceParm& parm : kSurfaceParms) {
    if (T_stricmp(name, parm.name) == 0) {
      // Flags add up over several lines: "nomarks" (0x20) and "nodraw" (0x80) together give 0xA0.
      // An unknown name changes nothing and is left for the caller to report.
      workingShader.shader.surfaceFlags |= parm.surfaceFlags;
      workingShader.shader.contentFlags |= parm.contentFlags;
      return true;
    }
  }
  return false;
}

bool LoadMap(shaderStage_t& stage, const char* name, stageKind_t kind, int bundle) {
  if (name == nullptr || name[0] == '\0') {
    Log::Warn("NULL parameter for LoadMap in shader '%s'", ShaderName());
    return false;
  }
  // A disabled feature is not an error, so the shader still loads and the slot keeps what it had.
  if (SwitchedOff(kind)) return true;
  image_t*& image = stage.bundles[bundle].images[0];
  // Built-in names are matched on the first word alone, while the image lookup below gets the
  // whole name.
  std::string firstWord(name, std::strcspn(name, " "));
  for (const BuiltinMap& builtin : kBuiltinMaps) {
    for (const char* builtinName : builtin.names) {
      if (T_stricmp(firstWord.c_str(), builtinName) == 0) {
        image = rendererGlobals.*builtin.image;
        return true;
      }
    }
  }
  if (T_stricmp(firstWord.c_str(), "$lightmap") == 0) {
    // The lightmap is not a fixed image, so only the stage's type records it and the slot stays as
    // it is.
    stage.type = stageKind_t::LIGHTMAP;
    return true;
  }
  // With light styles not shown, a stage that uses lightmap coordinates gets black and its own
  // image is never looked up.
  if (stage.tcGenLightmap && !LightStylesShown()) {
    image = rendererGlobals.blackImage;
    return true;
  }
  imageParams_t params = MapImageParams(stage, kind);
  // The slot is overwritten even when the lookup fails, so it is null after a false result from
  // here.
  image = stage.mapIsCube ? R_FindCubeImage(name, params) : R_FindImageFile(name, params);
  if (image != nullptr) return true;
  if (stage.mapIsCube) {
    Log::Warn("R_FindCubeImage could not find image '%s' in shader '%s'", name, ShaderName());
  } else {
    Log::Warn("R_FindImageFile could not find image '%s' in shader '%s'", name, ShaderName());
  }
  return false;
}

bool LoadDiffuseMap(shaderStage_t& stage, const char** text) {
  char name[kMaxMapName];
  if (!ReadMapName(text, name)) return false;
  return LoadMap(stage, name, stageKind_t::DIFFUSEMAP, TB_COLORMAP);
}

bool LoadReflectionMap(shaderStage_t& stage, const char** text) {
  // Wrap and mapIsCube must both be set before LoadMap, which reads them to build the parameters
  // and to choose the cube lookup. Clamp words given earlier in the stage are overridden.
  stage.ownWrap = true;
  stage.wrapS = stage.wrapT = WrapType::EDGE_CLAMP;
  char name[kMaxMapName];
  if (!ReadMapName(text, name)) return false;
  stage.mapIsCube = true;
  return LoadMap(stage, name, stageKind_t::REFLECTIONMAP, TB_COLORMAP);
}

bool LoadGlowMap(shaderStage_t& stage, const char* name, int bundle) {
  return LoadMap(stage, name, stageKind_t::GLOWMAP, bundle);
}
bool LoadGlowMap(shaderStage_t& stage, const char** text, int bundle) {
  return LoadFromLine<LoadGlowMap>(stage, text, bundle);
}

bool LoadSpecularMap(shaderStage_t& stage, const char* name, int bundle) {
  return LoadMap(stage, name, stageKind_t::SPECULARMAP, bundle);
}
bool LoadSpecularMap(shaderStage_t& stage, const char** text, int bundle) {
  return LoadFromLine<LoadSpecularMap>(stage, text, bundle);
}

bool LoadHeightMap(shaderStage_t& stage, const char* name, int bundle) {
  return LoadMap(stage, name, stageKind_t::HEIGHTMAP, bundle);
}
bool LoadHeightMap(shaderStage_t& stage, const char** text, int bundle) {
  return LoadFromLine<LoadHeightMap>(stage, text, bundle);
}

bool LoadNormalMap(shaderStage_t& stage, const char* name, int bundle) {
  // Set before the load so that they reach MapImageParams. They replace a filter the stage chose
  // earlier, and they stay on the stage for maps loaded after this one.
  if (r_highQualityNormalMapping->integer != 0) {
    stage.noPicMip = true;
    stage.ownFilter = true;
    stage.imageFilter = FilterType::LINEAR;
  }
  return LoadMap(stage, name, stageKind_t::NORMALMAP, bundle);
}
bool LoadNormalMap(shaderStage_t& stage, const char** text, int bundle) {
  return LoadFromLine<LoadNormalMap>(stage, text, bundle);
}

bool LoadNormalHeightMap(shaderStage_t& stage, const char* name, int bundle) {
  bool loaded = LoadNormalMap(stage, name, bundle);
  // May be null even after a successful load, since LoadMap leaves the slot alone when normal
  // mapping is off.
  const image_t* image = stage.bundles[bundle].images[0];
  constexpr uint32_t kNormalWithHeight = ImageFlags::NormalMap | ImageFlags::HasAlpha;
  // Both flags are required: an alpha channel counts as height only in an image that was loaded as
  // a normal map.
  if (image != nullptr && (image->flags & kNormalWithHeight) == kNormalWithHeight) {
    Log::Debug("Found heightmap embedded in normalmap '%s'", name);
    stage.heightMapInNormalMap = true;
  }
  return loaded;
}

void LoadDarkPlacesExtraMaps(shaderStage_t& stage, const char* colorMapName) {
  if (!r_dpMaterial.Get()) return;
  // Names with these first characters are the built-in images, which have no files beside them.
  if (colorMapName[0] == '$' || colorMapName[0] == '*' || colorMapName[0] == '_') return;
  Log::Debug("looking for DarkPlaces extra maps for color map: '%s'", colorMapName);
  char stripped[kMaxShaderName];
  // The suffix goes where the extension was: "textures/wall.tga" is stripped to "textures/wall"
  // and tried as "textures/wall_norm", "textures/wall_bump" and so on.
  COM_StripExtension(colorMapName, stripped, int(sizeof(stripped)));
  bool found = false;
  for (const ExtraMap& extra : kExtraMaps) {
    std::string candidate = std::string(stripped) + extra.suffix;
    std::string prefix;
    // Checking for a loader first keeps absent companions quiet; LoadMap would warn about every
    // one of them.
    if (R_FindImageLoader(candidate, prefix) == nullptr) continue;
    Log::Debug("found extra %s '%s'", extra.description, candidate);
    extra.loader(stage, candidate.c_str(), extra.bundle);
    // These normal maps use the opposite Y sign to the -1 that the stage keywords pass. A format
    // already set on the stage still wins.
    if (extra.bundle == TB_NORMALMAP) SetNormalFormatWhenUnset(stage, 1);
    found = true;
  }
  if (!found) return;
  // One companion of any sort is enough, even a glow map alone. This replaces the stage's type and
  // collapse kind, whatever earlier lines had set.
  stage.type = stageKind_t::COLLAPSE_COLORMAP;
  stage.collapseKind = stageCollapse_t::PHONG;
  stage.dpMaterial = true;
}
