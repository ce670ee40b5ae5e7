// The stage keywords that name maps and images, test alpha and depth, set image options, fog and
// blending, and the end of a stage that assembles its GL state word.
#include "engine/renderer/shaders/registry/StageKeywords.h"

#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/expressions/ExpressionParser.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/registry/StageParse.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Reads on the current line only: an empty string means the line has run out, which the handlers
// take as a missing parameter or as the end of a list. ParseStage, by contrast, reads its keywords
// across line breaks.
const char* NextWord(StageParse& parse) { return COM_ParseExt(parse.text, false); }

bool IsCollapsed(const shaderStage_t& stage) { return stage.collapseKind != stageCollapse_t::NONE; }

// Marks the stage as collapsed before its kind is known. A kind chosen earlier is kept, so
// "specularMap" followed by "diffuseMap" ends as PHONG just as the reverse order does.
void BeginCollapse(shaderStage_t& stage) {
  if (!IsCollapsed(stage)) stage.collapseKind = stageCollapse_t::BEGUN;
}

// Only warns. The calling handler goes on and fills the colour bundle all the same.
void WarnWhenCollapsed(const shaderStage_t& stage, const char* keyword) {
  if (IsCollapsed(stage)) {
    Log::Warn("keyword '%s' cannot be used in collapsed shader '%s'", keyword, StageShaderName());
  }
}

bool If(StageParse& parse) {
  ParseExpression(parse.text, parse.stage.condition, StageShaderName());
  return true;
}

// The colour map is only named here; EndStage loads it, because later lines can still change the
// type, filter, wrap and alpha test that the load depends on. A second "map" line replaces the
// name.
bool Map(StageParse& parse) {
  if (!ReadMapName(parse.text, parse.mapName)) return false;
  // The companion maps are loaded at once, with the options set so far, and finding one turns the
  // stage into a collapsed PHONG stage.
  LoadDarkPlacesExtraMaps(parse.stage, parse.mapName);
  return true;
}

// Defers the load as "map" does, but looks for no companion textures.
bool LightmapKeyword(StageParse& parse) { return ReadMapName(parse.text, parse.mapName); }

bool DiffuseMap(StageParse& parse) {
  BeginCollapse(parse.stage);
  // The type is set before the load because LoadMap may replace it, as it does with LIGHTMAP for
  // the name "$lightmap". The load result is ignored, so a missing diffuse image does not fail the
  // shader.
  parse.stage.type = stageKind_t::COLLAPSE_DIFFUSEMAP;
  LoadDiffuseMap(parse.stage, parse.text);
  return true;
}

template <bool withHeight>
bool NormalMap(StageParse& parse) {
  BeginCollapse(parse.stage);
  LoadNormalMap(parse.stage, parse.text, TB_NORMALMAP);
  // Takes effect only when the stage has no normal format yet, so a format set by an earlier line
  // stays.
  SetNormalFormatWhenUnset(parse.stage, -1);
  // The keyword itself declares that the image carries height, so the flag is set without looking
  // at the image. LoadNormalHeightMap, in contrast, decides by the image's flags.
  if (withHeight) parse.stage.heightMapInNormalMap = true;
  return true;
}

bool HeightMap(StageParse& parse) {
  BeginCollapse(parse.stage);
  LoadHeightMap(parse.stage, parse.text, TB_HEIGHTMAP);
  return true;
}

bool SpecularMap(StageParse& parse) {
  stageCollapse_t kind = parse.stage.collapseKind;
  // The first of the competing kinds wins: a stage already set to PBR or REFLECTION keeps its kind
  // and its images.
  if (kind == stageCollapse_t::PBR || kind == stageCollapse_t::REFLECTION) {
    Log::Warn("Supposedly you shouldn't have a specularMap after a reflectionMap (in shader '%s')?",
              StageShaderName());
    return true;
  }
  // Replaces NONE or BEGUN. EndStage relies on PHONG to turn a plain COLORMAP stage into
  // COLLAPSE_COLORMAP.
  parse.stage.collapseKind = stageCollapse_t::PHONG;
  LoadSpecularMap(parse.stage, parse.text, TB_MATERIALMAP);
  return true;
}

bool PhysicalMap(StageParse& parse) {
  shaderStage_t& stage = parse.stage;
  if (stage.collapseKind == stageCollapse_t::REFLECTION) {
    Log::Warn("Supposedly you shouldn't have a physicalMap after a reflectionMap (in shader '%s')?",
              StageShaderName());
    return true;
  }
  // Specular and physical maps are both loaded into TB_MATERIALMAP, so a stage can hold just one
  // of them; an earlier specularMap is kept.
  if (stage.collapseKind == stageCollapse_t::PHONG) {
    Log::Warn("Supposedly you shouldn't have a physicalMap after a specularMap (in shader '%s')?",
              StageShaderName());
    return true;
  }
  stage.collapseKind = stageCollapse_t::PBR;
  stage.active = true;
  // Overrides any rgbGen given so far, and since it is no longer NOT_SET, EndStage will not pick
  // one from the blend source.
  stage.rgbGen = colorSource_t::IDENTITY;
  char name[kMaxMapName];
  if (ReadMapName(parse.text, name)) LoadMap(stage, name, stageKind_t::PHYSICALMAP, TB_MATERIALMAP);
  return true;
}

bool GlowMap(StageParse& parse) {
  BeginCollapse(parse.stage);
  LoadGlowMap(parse.stage, parse.text, TB_GLOWMAP);
  return true;
}

// The parameters of "clampmap" and the cube maps: the stage's options over the shader's.
imageParams_t SingleImageParams(const shaderStage_t& stage, WrapType wrap) {
  const shader_t& shader = workingShader.shader;
  imageParams_t params;
  // The quality keywords need no test here, since QualityFlag sets noPicMip along with them.
  if (stage.noPicMip || shader.noPicMip) params.flags |= ImageFlags::NoPicmip;
  if (stage.fitScreen || shader.fitScreen) params.flags |= ImageFlags::FitScreen;
  params.filter = stage.ownFilter ? stage.imageFilter : shader.imageFilter;
  // The wrap mode comes from the keyword, so the stage's clamp words and the shader's own wrap
  // have no say for these images.
  params.wrapS = params.wrapT = wrap;
  params.minDimension = shader.imageMinDimension;
  params.maxDimension = shader.imageMaxDimension;
  return params;
}

bool MissingParameter(const char* keyword) {
  Log::Warn("missing parameter for '%s' keyword in shader '%s'", keyword, StageShaderName());
  return false;
}

bool ClampMap(StageParse& parse) {
  WarnWhenCollapsed(parse.stage, "clampmap");
  std::string name = NextWord(parse);
  if (name.empty()) return MissingParameter("clampmap");
  // Writes straight into the first colour slot and leaves mapName alone, so EndStage loads nothing
  // over it unless the stage also has a "map" or "lightmap" line.
  image_t*& image = parse.stage.bundles[TB_COLORMAP].images[0];
  image = R_FindImageFile(name.c_str(), SingleImageParams(parse.stage, WrapType::CLAMP));
  if (image != nullptr) return true;
  Log::Warn("R_FindImageFile could not find '%s' in shader '%s'", name, StageShaderName());
  return false;
}

// Takes a speed and then image names up to the end of the line. In a fresh stage, "animMap 10 a b
// c" gives speed 10, images 0 to 2 and an imageCount of 3.
bool AnimMap(StageParse& parse) {
  WarnWhenCollapsed(parse.stage, "animMap");
  const char* frequency = NextWord(parse);
  if (frequency[0] == '\0') return MissingParameter("animMap");
  textureBundle_t& bundle = parse.stage.bundles[TB_COLORMAP];
  bundle.animationSpeed = ParseScriptFloat(frequency);
  // Only the shader's dimension limits are passed on; filter, wrap and flags keep the defaults of
  // imageParams_t.
  imageParams_t params;
  params.minDimension = workingShader.shader.imageMinDimension;
  params.maxDimension = workingShader.shader.imageMaxDimension;
  for (;;) {
    std::string name = NextWord(parse);
    if (name.empty()) return true;
    // Names beyond the limit are still read off the line but dropped. Leaving the loop instead
    // would make ParseStage take them for keywords.
    if (bundle.imageCount >= kMaxImageAnimations) continue;
    image_t* image = R_FindImageFile(name.c_str(), params);
    // One missing frame fails the whole shader, even when earlier frames were found.
    if (image == nullptr) {
      Log::Warn("R_FindImageFile could not find '%s' in shader '%s'", name, StageShaderName());
      return false;
    }
    bundle.images[bundle.imageCount++] = image;
  }
}

bool VideoMap(StageParse& parse) {
  WarnWhenCollapsed(parse.stage, "videoMap");
  const char* name = NextWord(parse);
  if (name[0] == '\0') return MissingParameter("videoMap");
  textureBundle_t& bundle = parse.stage.bundles[TB_COLORMAP];
  // The handle is stored as returned, even when it lies outside 0 to kMaxVideos - 1. The range
  // test below protects the array index, and a negative handle also gets the default image.
  bundle.videoHandle = R_OpenVideo(name);
  bundle.showsVideo = true;
  // Past the last video there is no cinematic image to show.
  bundle.images[0] = bundle.videoHandle >= 0 && bundle.videoHandle < kMaxVideos
                         ? rendererGlobals.cinematicImage[bundle.videoHandle]
                         : rendererGlobals.defaultImage;
  return true;
}

bool CubeMap(StageParse& parse) {
  WarnWhenCollapsed(parse.stage, "cubeMap");
  std::string name = NextWord(parse);
  if (name.empty()) return MissingParameter("cubeMap");
  image_t*& image = parse.stage.bundles[TB_COLORMAP].images[0];
  // Edge clamping keeps filtering at the border of a cube face from blending in texels of its
  // opposite edge, which would show as seams.
  image = R_FindCubeImage(name.c_str(), SingleImageParams(parse.stage, WrapType::EDGE_CLAMP));
  if (image != nullptr) return true;
  Log::Warn("R_FindCubeImage could not find '%s' in shader '%s'", name, StageShaderName());
  return false;
}

// One row of a table that maps a script word to GL state bits, shared by the alpha test and by
// both blend factor tables.
struct NamedBits {
  const char* name;
  uint32_t bits;
};
// Each row must have nonzero bits, because AlphaFunc uses zero to mean that no row matched.
constexpr NamedBits kAlphaFuncs[] = {
    {"GT0", AlphaTestBits::GT0},     {"LT128", AlphaTestBits::LT128},
    {"GE128", AlphaTestBits::GE128}, {"LTENT", AlphaTestBits::LTENT},
    {"GTENT", AlphaTestBits::GTENT},
};

bool AlphaFunc(StageParse& parse) {
  const char* word = NextWord(parse);
  if (word[0] == '\0') return MissingParameter("alphaFunc");
  // Cleared before the search, so an unknown name switches the alpha test off instead of keeping
  // one set by an earlier line.
  parse.alphaTestBits = 0;
  for (const NamedBits& func : kAlphaFuncs) {
    if (T_stricmp(word, func.name) == 0) parse.alphaTestBits = func.bits;
  }
  if (parse.alphaTestBits == 0) {
    Log::Warn("invalid alphaFunc name '%s' in shader '%s'", word, StageShaderName());
  } else if (parse.alphaTestBits == AlphaTestBits::GT0) {
    if (r_dpBlend.Get()) {
      Log::Warn(
          "alphaFunc 'GT0' will be replaced by 'GE128' in shader '%s' because r_dpBlend "
          "compatibility layer is enabled",
          StageShaderName());
      // The replacement reaches the GL state because EndStage gathers these bits only when the
      // stage closes.
      parse.alphaTestBits = AlphaTestBits::GE128;
    } else if (r_dpMaterial.Get()) {
      Log::Warn(
          "alphaFunc 'GT0' will not be replaced by 'GE128' in shader '%s' because r_dpBlend "
          "compatibility layer is disabled",
          StageShaderName());
    }
  }
  return true;
}

bool AlphaTest(StageParse& parse) {
  ParseExpression(parse.text, parse.stage.alphaTestExpression, StageShaderName());
  // The expression needs an active alpha test to go with it, so this replaces whatever an earlier
  // "alphaFunc" chose. Of the two keywords, the later line decides the bits.
  parse.alphaTestBits = AlphaTestBits::GE128;
  return true;
}

bool DepthFunc(StageParse& parse) {
  const char* word = NextWord(parse);
  if (word[0] == '\0') return MissingParameter("depthfunc");
  if (T_stricmp(word, "lequal") == 0) {
    // Zero bits stand for "lequal", which makes it the depth test of any stage that sets no other.
    // An unknown word below leaves the earlier choice in place.
    parse.depthFuncBits = 0;
  } else if (T_stricmp(word, "equal") == 0) {
    parse.depthFuncBits = GLS_DEPTHFUNC_EQUAL;
  } else {
    Log::Warn("unknown depthfunc '%s' in shader '%s'", word, StageShaderName());
  }
  return true;
}

bool IgnoreAlphaTest(StageParse& parse) {
  // Acts on the depth function, with the same effect as "depthfunc lequal"; alphaTestBits stay as
  // they are.
  parse.depthFuncBits = 0;
  return true;
}

// ownFilter is what makes MapImageParams and SingleImageParams prefer this filter to the shader's.
// "linear" also turns picmip off, while "nearest" leaves that setting alone.
template <FilterType filter, bool noPicMip>
bool OwnFilter(StageParse& parse) {
  parse.stage.ownFilter = true;
  parse.stage.imageFilter = filter;
  if (noPicMip) parse.stage.noPicMip = true;
  return true;
}

// The member is a template argument, so each flag gets its own plain function that fits the
// handler column of kMapKeywords.
template <bool shaderStage_t::*flag>
bool SetStageFlag(StageParse& parse) {
  parse.stage.*flag = true;
  return true;
}

template <bool shaderStage_t::*flag>
bool QualityFlag(StageParse& parse) {
  parse.stage.*flag = true;
  parse.stage.noPicMip = true;
  return true;
}

// Lets a word be accepted without effect, where it would otherwise be reported as unknown.
bool Nothing(StageParse&) { return true; }

bool Fog(StageParse& parse) {
  const char* word = NextWord(parse);
  if (word[0] == '\0') {
    Log::Warn("missing parm for fog in shader '%s'", StageShaderName());
  } else {
    // Anything other than "on" disables fog: "fog off" and "fog maybe" both set noFog. A missing
    // word changes nothing.
    parse.stage.noFog = T_stricmp(word, "on") != 0;
  }
  return true;
}

bool DepthFade(StageParse& parse) {
  const char* word = NextWord(parse);
  if (word[0] == '\0') return MissingParameter("depthFade");
  parse.stage.depthFade = true;
  parse.stage.depthFadeDistance = ParseScriptFloat(word);
  // Zero and negative distances fall back to 1, so "depthFade -5" still fades. EndStage may yet
  // drop the fade if the stage writes depth.
  if (parse.stage.depthFadeDistance <= 0.0f) {
    Log::Warn("depthFade parameter <= 0 in '%s'", StageShaderName());
    parse.stage.depthFadeDistance = 1.0f;
  }
  return true;
}

// Source and destination have separate tables because the same factor has different bits on each
// side and the sets differ: GL_DST_COLOR is known only as a source, GL_SRC_COLOR only as a
// destination.
constexpr NamedBits kSourceFactors[] = {
    {"GL_ONE", GLS_SRCBLEND_ONE},
    {"GL_ZERO", GLS_SRCBLEND_ZERO},
    {"GL_DST_COLOR", GLS_SRCBLEND_DST_COLOR},
    {"GL_ONE_MINUS_DST_COLOR", GLS_SRCBLEND_ONE_MINUS_DST_COLOR},
    {"GL_SRC_ALPHA", GLS_SRCBLEND_SRC_ALPHA},
    {"GL_ONE_MINUS_SRC_ALPHA", GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA},
    {"GL_DST_ALPHA", GLS_SRCBLEND_DST_ALPHA},
    {"GL_ONE_MINUS_DST_ALPHA", GLS_SRCBLEND_ONE_MINUS_DST_ALPHA},
    {"GL_SRC_ALPHA_SATURATE", GLS_SRCBLEND_ALPHA_SATURATE},
};
constexpr NamedBits kDestinationFactors[] = {
    {"GL_ONE", GLS_DSTBLEND_ONE},
    {"GL_ZERO", GLS_DSTBLEND_ZERO},
    {"GL_SRC_ALPHA", GLS_DSTBLEND_SRC_ALPHA},
    {"GL_ONE_MINUS_SRC_ALPHA", GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA},
    {"GL_DST_ALPHA", GLS_DSTBLEND_DST_ALPHA},
    {"GL_ONE_MINUS_DST_ALPHA", GLS_DSTBLEND_ONE_MINUS_DST_ALPHA},
    {"GL_SRC_COLOR", GLS_DSTBLEND_SRC_COLOR},
    {"GL_ONE_MINUS_SRC_COLOR", GLS_DSTBLEND_ONE_MINUS_SRC_COLOR},
};

// The fallback is passed in because GL_ONE has different bits as a source and as a destination.
// The array size is deduced, so tables of different lengths can be used.
template <std::size_t count>
uint32_t BlendFactor(const char* word, const NamedBits (&factors)[count], uint32_t fallback) {
  for (const NamedBits& factor : factors) {
    if (T_stricmp(word, factor.name) == 0) return factor.bits;
  }
  Log::Warn("unknown blend mode '%s' in shader '%s', substituting GL_ONE", word, StageShaderName());
  return fallback;
}

struct BlendShortcut {
  const char* word;
  uint32_t source;
  uint32_t destination;
};
// The result is source colour times the first factor plus framebuffer colour times the second.
// With "blend" and alpha 0.25 that is a quarter of the new colour and three quarters of the old;
// "none" keeps the framebuffer as it is.
constexpr BlendShortcut kBlendShortcuts[] = {
    {"add", GLS_SRCBLEND_ONE, GLS_DSTBLEND_ONE},
    {"filter", GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_ZERO},
    {"modulate", GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_ZERO},
    {"blend", GLS_SRCBLEND_SRC_ALPHA, GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA},
    {"none", GLS_SRCBLEND_ZERO, GLS_DSTBLEND_ONE},
};

// The older names of a stage's kind, written where a blend goes.
struct BlendKind {
  const char* word;
  stageKind_t type;
  bool normalFormat;
  bool betterNormalMap;  // the warning points at "normalMap"
};
constexpr BlendKind kBlendKinds[] = {
    {"diffuseMap", stageKind_t::DIFFUSEMAP, false, false},
    {"normalMap", stageKind_t::NORMALMAP, true, false},
    {"bumpMap", stageKind_t::NORMALMAP, true, true},
    {"specularMap", stageKind_t::SPECULARMAP, false, false},
    {"physicalMap", stageKind_t::PHYSICALMAP, false, false},
    {"glowMap", stageKind_t::GLOWMAP, false, false},
};

// True only when ONE and ZERO were asked for. A stage without a blend line has zero bits on both
// sides and does not count here.
bool IsOpaqueBlend(const StageParse& parse) {
  return parse.blendSrcBits == GLS_SRCBLEND_ONE && parse.blendDstBits == GLS_DSTBLEND_ZERO;
}

bool DrawsColor(stageKind_t type) {
  return type == stageKind_t::COLORMAP || type == stageKind_t::DIFFUSEMAP ||
         type == stageKind_t::COLLAPSE_COLORMAP || type == stageKind_t::COLLAPSE_DIFFUSEMAP;
}

void BlendKindWord(StageParse& parse, const BlendKind& kind, const char* word) {
  shaderStage_t& stage = parse.stage;
  if (kind.betterNormalMap) {
    Log::Warn(
        "deprecated Pelmar4 blend parameter '%s' in shader '%s', better use 'normalMap' keyword "
        "in place of 'map' keyword and pack related textures within the same stage",
        word, StageShaderName());
  } else {
    Log::Warn(
        "deprecated Pelmar4 blend parameter '%s' in shader '%s', better use it in place of 'map' "
        "keyword and pack related textures within the same stage",
        word, StageShaderName());
  }
  stage.type = kind.type;
  if (kind.normalFormat) SetNormalFormatWhenUnset(stage, -1);
  // An explicit depth write setting in the script outranks the one inferred from blending.
  if (parse.depthWriteExplicit) return;
  // Relies on factors from an earlier blend line. After "blend add", a later "blend diffuseMap"
  // finds ONE and ONE, which is not opaque, and so switches depth writes off.
  bool factorsSet = parse.blendSrcBits != 0 && parse.blendDstBits != 0;
  bool applies = kind.type == stageKind_t::DIFFUSEMAP || IsCollapsed(stage);
  if (applies && factorsSet && !IsOpaqueBlend(parse)) parse.depthWriteBits = 0;
}

bool BlendFunc(StageParse& parse) {
  const char* word = NextWord(parse);
  if (word[0] == '\0') {
    Log::Warn("missing parm for blend in shader '%s'", StageShaderName());
    return true;
  }
  // Kind names are tried first, since they change the stage's type and leave the factors alone.
  // Then come the one-word shortcuts, and last a pair of GL factor names.
  for (const BlendKind& kind : kBlendKinds) {
    if (T_stricmp(word, kind.word) == 0) {
      BlendKindWord(parse, kind, word);
      return true;
    }
  }
  bool shortcut = false;
  for (const BlendShortcut& blend : kBlendShortcuts) {
    if (T_stricmp(word, blend.word) == 0) {
      parse.blendSrcBits = blend.source;
      parse.blendDstBits = blend.destination;
      shortcut = true;
    }
  }
  if (!shortcut) {
    parse.blendSrcBits = BlendFactor(word, kSourceFactors, GLS_SRCBLEND_ONE);
    const char* destination = NextWord(parse);
    // A comma standing as its own word between the factors is allowed, as in "GL_ONE , GL_ZERO".
    if (std::strcmp(destination, ",") == 0) destination = NextWord(parse);
    if (destination[0] == '\0') {
      Log::Warn("missing parm for blend in shader '%s'", StageShaderName());
      return true;
    }
    parse.blendDstBits = BlendFactor(destination, kDestinationFactors, GLS_DSTBLEND_ONE);
  }
  const shaderStage_t& stage = parse.stage;
  // A see-through surface that wrote depth would hide what is drawn behind it later. The test uses
  // the type and collapse kind the stage has at this line, so a "stage" line further down is not
  // taken into account.
  if (!parse.depthWriteExplicit && (DrawsColor(stage.type) || IsCollapsed(stage)) &&
      !IsOpaqueBlend(parse)) {
    parse.depthWriteBits = 0;
  }
  return true;
}

struct StageKindWord {
  const char* word;
  stageKind_t type;
  bool normalFormat;
  // 0 none, 1 the deprecated parameter warning, 2 the same pointing at "normalMap".
  int warning;
};
// Heathaze and liquid stages also get a normal format, since their images are loaded as normal
// maps; MapImageParams flags the same three kinds.
constexpr StageKindWord kStageKindWords[] = {
    {"diffuseMap", stageKind_t::DIFFUSEMAP, false, 1},
    {"normalMap", stageKind_t::NORMALMAP, true, 1},
    {"bumpMap", stageKind_t::NORMALMAP, true, 2},
    {"specularMap", stageKind_t::SPECULARMAP, false, 1},
    {"physicalMap", stageKind_t::PHYSICALMAP, false, 1},
    {"glowMap", stageKind_t::GLOWMAP, false, 1},
    {"reflectionMap", stageKind_t::REFLECTIONMAP, false, 1},
    {"refractionMap", stageKind_t::REFRACTIONMAP, false, 0},
    {"dispersionMap", stageKind_t::DISPERSIONMAP, false, 0},
    {"skyboxMap", stageKind_t::SKYBOXMAP, false, 0},
    {"screenMap", stageKind_t::SCREENMAP, false, 0},
    {"portalMap", stageKind_t::PORTALMAP, false, 0},
    {"heathazeMap", stageKind_t::HEATHAZEMAP, true, 0},
    {"liquidMap", stageKind_t::LIQUIDMAP, true, 0},
    {"attenuationMapXY", stageKind_t::ATTENUATIONMAP_XY, false, 0},
    {"attenuationMapZ", stageKind_t::ATTENUATIONMAP_XZ, false, 0},
};

// Sets what the stage is, not what it shows: the image still comes from a "map" line, and EndStage
// passes this type to LoadMap as the kind to load.
bool Stage(StageParse& parse) {
  const char* word = NextWord(parse);
  if (word[0] == '\0') {
    Log::Warn("missing parameters for stage in shader '%s'", StageShaderName());
    return true;
  }
  for (const StageKindWord& kind : kStageKindWords) {
    if (T_stricmp(word, kind.word) != 0) continue;
    if (kind.warning == 1) {
      Log::Warn(
          "deprecated Obrix stage parameter '%s' in shader '%s', better use it in place of 'map' "
          "keyword and pack related textures within the same stage",
          word, StageShaderName());
    } else if (kind.warning == 2) {
      Log::Warn(
          "deprecated Obrix stage parameter '%s' in shader '%s', better use 'normalMap' keyword "
          "in place of 'map' keyword and pack related textures within the same stage",
          word, StageShaderName());
    }
    parse.stage.type = kind.type;
    if (kind.normalFormat) SetNormalFormatWhenUnset(parse.stage, -1);
    return true;
  }
  Log::Warn("unknown stage parameter '%s' in shader '%s'", word, StageShaderName());
  return true;
}

// Tried after all keywords have failed. A word for one axis, such as "tclamp", still sets ownWrap,
// so both axes are then taken from the stage and not from the shader.
bool ClampWord(StageParse& parse, const char* word) {
  if (!ParseClampType(word, parse.stage.wrapS, parse.stage.wrapT)) return false;
  parse.stage.ownWrap = true;
  return true;
}

const StageKeyword kMapKeywords[] = {
    {"if", If},
    {"map", Map},
    {"diffuseMap", DiffuseMap},
    {"normalMap", NormalMap<false>},
    {"normalHeightMap", NormalMap<true>},
    {"heightMap", HeightMap},
    {"specularMap", SpecularMap},
    {"physicalMap", PhysicalMap},
    {"glowMap", GlowMap},
    {"lightmap", LightmapKeyword},
    {"clampmap", ClampMap},
    {"animMap", AnimMap},
    {"videoMap", VideoMap},
    {"cubeMap", CubeMap},
    {"cameraCubeMap", CubeMap},
    {"alphaFunc", AlphaFunc},
    {"alphaTest", AlphaTest},
    {"depthfunc", DepthFunc},
    {"ignoreAlphaTest", IgnoreAlphaTest},
    {"nearest", OwnFilter<FilterType::NEAREST, false>},
    {"linear", OwnFilter<FilterType::LINEAR, true>},
    {"noPicMip", SetStageFlag<&shaderStage_t::noPicMip>},
    {"fitScreen", SetStageFlag<&shaderStage_t::fitScreen>},
    {"uncompressed", Nothing},
    {"highQuality", QualityFlag<&shaderStage_t::highQuality>},
    {"forceHighQuality", QualityFlag<&shaderStage_t::forceHighQuality>},
    {"fog", Fog},
    {"depthFade", DepthFade},
    {"blendfunc", BlendFunc},
    {"blend", BlendFunc},
    {"stage", Stage},
};

// This table is searched before the generator keywords, so a word present in both is handled here.
// Null means neither has it.
const StageKeyword* FindKeyword(const char* word) {
  for (const StageKeyword& keyword : kMapKeywords) {
    if (T_stricmp(word, keyword.word) == 0) return &keyword;
  }
  return FindStageGeneratorKeyword(word);
}

bool EndStage(StageParse& parse) {
  shaderStage_t& stage = parse.stage;
  stage.active = true;
  // BEGUN alone is not enough: a stage that has only, say, a glow map beside its colour map stays
  // a COLORMAP. DiffuseMap has already set its own collapsed type.
  if (stage.type == stageKind_t::COLORMAP && (stage.collapseKind == stageCollapse_t::PHONG ||
                                              stage.collapseKind == stageCollapse_t::PBR)) {
    stage.type = stageKind_t::COLLAPSE_COLORMAP;
  }
  if (stage.collapseKind == stageCollapse_t::REFLECTION) {
    stage.type = stageKind_t::COLLAPSE_REFLECTIONMAP;
  }
  if (stage.rgbGen == colorSource_t::NOT_SET) {
    uint32_t source = parse.blendSrcBits;
    // Without an rgbGen, stages that add or cover get the lighting identity. Those that scale by
    // the framebuffer, such as "filter" with its DST_COLOR source, get plain IDENTITY.
    bool lit = source == 0 || source == GLS_SRCBLEND_ONE || source == GLS_SRCBLEND_SRC_ALPHA;
    stage.rgbGen = lit ? colorSource_t::IDENTITY_LIGHTING : colorSource_t::IDENTITY;
  }
  // Writing the source unchanged needs no blending, so the factors are cleared and the stage is
  // treated as solid, with depth writes on.
  if (IsOpaqueBlend(parse)) {
    parse.blendSrcBits = parse.blendDstBits = 0;
    parse.depthWriteBits = GLS_DEPTHMASK_TRUE;
  }
  if (parse.alphaTestBits != 0) workingShader.shader.alphaTested = true;
  // Must follow the opaque case above, which may just have turned depth writes on. Depth writing
  // wins and the fade is dropped.
  if (parse.depthWriteBits != 0 && stage.depthFade) {
    Log::Warn("depth fade conflicts with depth mask in shader '%s'", StageShaderName());
    stage.depthFade = false;
  }
  // Has to be complete before LoadMap runs, since MapImageParams reads the alpha test bits from
  // glState to flag the image as alpha tested.
  stage.glState = parse.depthFuncBits | parse.polyModeBits | parse.alphaTestBits |
                  parse.colorMaskBits | parse.blendSrcBits | parse.depthWriteBits |
                  parse.blendDstBits;
  // A stage without a named map is valid: its images may have been placed directly by handlers
  // such as ClampMap or DiffuseMap.
  if (parse.mapName[0] == '\0') return true;
  return LoadMap(stage, parse.mapName, stage.type, TB_COLORMAP);
}

}  // namespace

const char* StageShaderName() { return workingShader.shader.name; }

bool ParseStage(shaderStage_t& stage, const char** text) {
  // Built afresh for each stage, so blend, alpha and depth bits never carry over from the stage
  // before.
  StageParse parse{stage, text};
  for (;;) {
    const char* token = COM_ParseExt(text, true);
    // Line breaks are allowed in this read, so an empty token means the text itself has ended.
    if (token[0] == '\0') {
      Log::Warn("no matching '}' found");
      return false;
    }
    if (std::strcmp(token, "}") == 0) return EndStage(parse);
    if (const StageKeyword* keyword = FindKeyword(token)) {
      // A handler returns false only for errors that should fail the shader; milder ones warn and
      // return true.
      if (!keyword->handler(parse)) return false;
    } else if (!ClampWord(parse, token)) {
      Log::Warn("unknown shader stage parameter '%s' in shader '%s'", token, StageShaderName());
      // Skips the unknown word's parameters, which would otherwise each be looked up as a keyword.
      COM_SkipToNextLine(text);
    }
  }
}
