/*
 * Parses the keywords that stand outside a shader's stages and writes their effect into the global
 * workingShader, with sun and sky settings going to rendererGlobals. ParseGeneralKeyword receives
 * a keyword already read and a cursor just behind it; the matching handler reads the parameters
 * from that cursor and moves it on. Most faults in a script only warn and give true, so parsing
 * goes on with the next word; false comes back only when the colour of fogParms cannot be read.
 * Keywords act in script order, so a later one overrides an earlier one.
 */
#include "engine/renderer/shaders/registry/GeneralKeywords.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/MathVector.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/registry/StageMaps.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The shader being built, shared by the handlers here and by helpers such as ApplySurfaceParm,
// which take no shader argument.
shader_t& Shader() { return workingShader.shader; }
const char* Name() { return workingShader.shader.name; }
// Stays on the current line: an empty word means the line has no more parameters, which the
// handlers test for.
const char* NextWord(const char** text) { return COM_ParseExt(text, false); }

// Returns true so that a handler can end with it.
bool SkipLine(const char** text) {
  COM_SkipToNextLine(text);
  return true;
}

// Consumes nothing, so whatever follows on the line is read as the next keyword.
bool Nothing(const char**) { return true; }

bool SkipWord(const char** text) {
  NextWord(text);
  return true;
}

bool Parallax(const char** text) {
  Log::Warn(
      "deprecated keyword '%s' in shader '%s', this was a workaround for a design flaw, there is "
      "no need for it",
      "parallax", Name());
  return SkipLine(text);
}

// Takes red, green, blue, intensity, then two angles in degrees. The colour is normalised and
// scaled as soon as the intensity is read: 0 3 4 with intensity 100 gives 0 60 80.
bool Sun(const char** text) {
  float* light = rendererGlobals.sunLight;
  float values[6];
  for (int i = 0; i < 6; ++i) {
    const char* word = NextWord(text);
    if (word[0] == '\0') {
      Log::Warn("missing parm for 't3map_sun' keyword in shader '%s'", Name());
      return true;
    }
    values[i] = ParseScriptFloat(word);
    if (i < 3) light[i] = values[i];
    if (i == 3) {
      VectorNormalize(light);
      for (int c = 0; c < 3; ++c) light[c] *= values[3];
    }
  }
  // The angles are a heading in the xy plane and an elevation above it: 90 and 0 point along +y,
  // and an elevation of 90 points along +z.
  float degrees = values[4] * float(M_PI) / 180.0f;
  float elevation = values[5] * float(M_PI) / 180.0f;
  rendererGlobals.sunDirection[0] = std::cos(degrees) * std::cos(elevation);
  rendererGlobals.sunDirection[1] = std::sin(degrees) * std::cos(elevation);
  rendererGlobals.sunDirection[2] = std::sin(elevation);
  return true;
}

// The flag is a template argument, so every instance has the plain function type the keyword table
// stores.
template <bool shader_t::*flag>
bool SetFlag(const char**) {
  Shader().*flag = true;
  return true;
}

bool MissingDeformParm() {
  Log::Warn("missing deformVertexes parm in shader '%s'", Name());
  return true;
}

// Reads one deform into the next free slot of the shader. The kind is stored only after its
// required numbers were read, so missing ones leave it as it was.
bool Deform(const char** text) {
  shader_t& shader = Shader();
  std::string kind = NextWord(text);
  if (kind.empty()) {
    Log::Warn("missing deform parm in shader '%s'", Name());
    return true;
  }
  // Tested before a slot is taken, which keeps the index within 0 to kMaxShaderDeforms - 1.
  if (shader.deformCount == kMaxShaderDeforms) {
    // The rest of the line is read as keywords.
    Log::Warn("MAX_SHADER_DEFORMS in '%s'", Name());
    return true;
  }
  vertexDeform_t& deform = shader.deforms[shader.deformCount++];
  const char* word = kind.c_str();
  int autoSprite = T_stricmp(word, "autosprite") == 0 || T_stricmp(word, "sprite") == 0 ? 1
                   : T_stricmp(word, "autosprite2") == 0                                ? 2
                                                                                        : 0;
  // Auto sprites are a mode of the shader and not a deform, so the slot taken above is given back.
  if (autoSprite != 0) {
    shader.autoSpriteMode = autoSprite;
    --shader.deformCount;
    return true;
  }
  if (T_stricmp(word, "bulge") == 0) {
    if (!ReadFloats(text, {&deform.bulgeWidth, &deform.bulgeHeight, &deform.bulgeSpeed})) {
      Log::Warn("missing deformVertexes bulge parm in shader '%s'", Name());
      return true;
    }
    deform.kind = DEFORM_BULGE;
  } else if (T_stricmp(word, "wave") == 0) {
    float divisor;
    if (!ReadFloats(text, {&divisor})) return MissingDeformParm();
    // The script gives a divisor and the record keeps its reciprocal: 50 becomes a spread of 0.02.
    // Zero cannot be inverted and gets 100 instead.
    if (divisor == 0.0f) {
      Log::Warn("illegal div value of 0 in deformVertexes command for shader '%s'", Name());
      deform.spread = 100.0f;
    } else {
      deform.spread = 1.0f / divisor;
    }
    ReadWaveForm(text, deform.wave);
    deform.kind = DEFORM_WAVE;
  } else if (T_stricmp(word, "normal") == 0) {
    // This kind has no full wave form; its two numbers use the amplitude and frequency fields of
    // the wave.
    if (!ReadFloats(text, {&deform.wave.amplitude, &deform.wave.frequency})) {
      return MissingDeformParm();
    }
    deform.kind = DEFORM_NORMALS;
  } else if (T_stricmp(word, "move") == 0) {
    float* offset = deform.moveOffset;
    if (!ReadFloats(text, {&offset[0], &offset[1], &offset[2]})) return MissingDeformParm();
    ReadWaveForm(text, deform.wave);
    deform.kind = DEFORM_MOVE;
  } else if (T_stricmp(word, "rotgrow") == 0) {
    // The three numbers share the storage of the "move" offset; deform.kind tells which meaning
    // applies.
    float* offset = deform.moveOffset;
    if (!ReadFloats(text, {&offset[0], &offset[1], &offset[2]})) return MissingDeformParm();
    deform.kind = DEFORM_ROTGROW;
  } else if (T_stricmp(word, "flare") == 0) {
    if (!ReadFloats(text, {&deform.flareSize})) {
      Log::Warn("missing deformVertexes flare parm in shader '%s'", Name());
    }
  } else {
    Log::Warn("unknown deformVertexes subtype '%s' found in shader '%s'", word, Name());
  }
  return true;
}

bool SurfaceParm(const char** text) {
  ApplySurfaceParm(NextWord(text));
  return true;
}

bool NoMipMaps(const char**) {
  Shader().imageFilter = FilterType::LINEAR;
  Shader().noPicMip = true;
  return true;
}

// One handler for both limits. Without a word the earlier value stays; a word that is not a number
// gives 0, which is no limit.
template <int32_t shader_t::*field>
bool Dimension(const char** text) {
  const char* word = NextWord(text);
  if (word[0] != '\0') Shader().*field = int32_t(std::strtol(word, nullptr, 10));
  return true;
}

// The offset is switched on even without a number, and the amount then keeps its earlier value.
bool PolygonOffset(const char** text) {
  Shader().polygonOffset = true;
  const char* word = NextWord(text);
  if (word[0] != '\0') Shader().polygonOffsetAmount = ParseScriptFloat(word);
  return true;
}

bool DpInvalid(const char** text) {
  Log::Warn("invalid parm for dpoffsetmapping keyword in shader '%s'", Name());
  return SkipLine(text);
}

bool DpMissing() {
  Log::Warn("missing parm for dpoffsetmapping keyword in shader '%s'", Name());
  return true;
}

// Expects a mode, a scale and optionally a kind with its value. A missing parameter warns but
// keeps what was already set, so "off" alone still turns relief mapping off.
bool DpOffsetMapping(const char** text) {
  shader_t& shader = Shader();
  std::string mode = NextWord(text);
  const char* m = mode.c_str();
  if (T_stricmp(m, "none") == 0 || T_stricmp(m, "disable") == 0 || T_stricmp(m, "off") == 0) {
    shader.reliefMappingOff = true;
  } else if (T_stricmp(m, "linear") == 0) {
    Log::Warn("unsupported parm for dpoffsetmapping keyword in shader '%s'", Name());
  } else if (T_stricmp(m, "default") != 0 && T_stricmp(m, "normal") != 0 &&
             T_stricmp(m, "relief") != 0 && mode != "-") {
    return DpInvalid(text);
  }
  const char* scale = NextWord(text);
  if (scale[0] == '\0') return DpMissing();
  shader.reliefScale = ParseScriptFloat(scale);
  std::string kind = NextWord(text);
  if (kind.empty()) return true;
  struct Match {
    const char* word;
    float offset, divisor;
  };
  // The stored offset is offset - value / divisor: "bias 0.5" gives -0.5, "match 0.25" gives 0.75,
  // and "match8 51" gives 1 - 51 / 255 = 0.8.
  constexpr Match kMatches[] = {
      {"bias", 0, 1}, {"match", 1, 1}, {"match8", 1, 255}, {"match16", 1, 65535}};
  for (const Match& match : kMatches) {
    if (T_stricmp(kind.c_str(), match.word) != 0) continue;
    const char* value = NextWord(text);
    if (value[0] == '\0') return DpMissing();
    shader.reliefOffset = match.offset - ParseScriptFloat(value) / match.divisor;
    return true;
  }
  return DpInvalid(text);
}

// The shader moves to the fog sort only once colour and distance are both read. Further words on
// the line are ignored.
bool FogParms(const char** text) {
  shader_t& shader = Shader();
  // The one failure in these handlers that is passed on to the caller as false.
  if (!ReadVector3(text, shader.fogColor)) return false;
  const char* distance = NextWord(text);
  if (distance[0] == '\0') {
    Log::Warn("missing parm for 'fogParms' keyword in shader '%s'", Name());
    return true;
  }
  shader.fogDepthForOpaque = ParseScriptFloat(distance);
  shader.sort = float(sortClass_t::FOG);
  return SkipLine(text);
}

bool Portal(const char** text) {
  Shader().portalShader = true;
  Shader().sort = float(sortClass_t::PORTAL);
  // The range is optional; left at 0, it is filled with the default at completion.
  const char* range = NextWord(text);
  if (range[0] != '\0') Shader().portalRange = ParseScriptFloat(range);
  return true;
}

bool Mirror(const char**) {
  Shader().portalShader = true;
  Shader().sort = float(sortClass_t::PORTAL);
  return true;
}

// A sky box; "_blackCube" stands in for one that does not load.
image_t* SkyBox(const char* name, const char* which) {
  imageParams_t params;
  params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
  // The limits are those known at this moment, so imageMinDimension and imageMaxDimension affect a
  // sky box only when they come before skyParms.
  params.minDimension = Shader().imageMinDimension;
  params.maxDimension = Shader().imageMaxDimension;
  if (image_t* image = R_FindCubeImage(name, params)) return image;
  Log::Warn("could not find cubemap '%s' for %s skybox in shader '%s'", name, which, Name());
  return rendererGlobals.blackCubeImage;
}

bool SkyParmsMissing() {
  Log::Warn("'skyParms' missing parameter in shader '%s'", Name());
  return true;
}

// Expects an outer box, a cloud height and an inner box, where "-" stands for no box. "skyParms -
// 0 -" loads no image and gets the height 512.
bool SkyParms(const char** text) {
  shader_t& shader = Shader();
  std::string outer = NextWord(text);
  if (outer.empty()) return SkyParmsMissing();
  if (outer != "-") shader.skyOuterBox = SkyBox(outer.c_str(), "outer");
  const char* height = NextWord(text);
  if (height[0] == '\0') return SkyParmsMissing();
  shader.skyCloudHeight = ParseScriptFloat(height);
  if (shader.skyCloudHeight == 0.0f) shader.skyCloudHeight = 512.0f;
  std::string inner = NextWord(text);
  if (inner.empty()) return SkyParmsMissing();
  if (inner != "-") shader.skyInnerBox = SkyBox(inner.c_str(), "inner");
  // Set last: a line with a missing parameter leaves the shader an ordinary one, even if its outer
  // box was loaded.
  shader.skyShader = true;
  rendererGlobals.hasSkybox = true;
  return true;
}

bool Cull(const char** text) {
  const char* word = NextWord(text);
  if (word[0] == '\0') {
    Log::Warn("missing cull parms in shader '%s'", Name());
  } else if (T_stricmp(word, "none") == 0 || T_stricmp(word, "twoSided") == 0 ||
             T_stricmp(word, "disable") == 0) {
    Shader().cull = faceCull_t::TWO_SIDED;
  } else if (T_stricmp(word, "back") == 0 || T_stricmp(word, "backside") == 0 ||
             T_stricmp(word, "backsided") == 0) {
    Shader().cull = faceCull_t::BACK_SIDED;
  } else {
    // The cull mode keeps its earlier value, as it does for a missing word.
    Log::Warn("invalid cull parm '%s' in shader '%s'", word, Name());
  }
  return true;
}

template <faceCull_t cull>
bool SetCull(const char**) {
  Shader().cull = cull;
  return true;
}

struct SortName {
  const char* word;
  sortClass_t sort;
};
// Script words for sort classes. Several words may share a class, and classes without a word, such
// as FOG, can still be given by number.
constexpr SortName kSortNames[] = {
    {"portal", sortClass_t::PORTAL},
    {"subview", sortClass_t::PORTAL},
    {"sky", sortClass_t::ENV_FOG},
    {"environment", sortClass_t::ENV_FOG},
    {"opaque", sortClass_t::OPAQUE},
    {"decal", sortClass_t::DECAL},
    {"seeThrough", sortClass_t::SEE_THROUGH},
    {"banner", sortClass_t::BANNER},
    {"underwater", sortClass_t::UNDERWATER},
    {"far", sortClass_t::FAR_AWAY},
    {"medium", sortClass_t::MEDIUM},
    {"close", sortClass_t::CLOSE},
    {"additive", sortClass_t::BLEND1},
    {"almostNearest", sortClass_t::ALMOST_NEAREST},
    {"nearest", sortClass_t::NEAREST},
    {"postProcess", sortClass_t::POST_PROCESS},
};

bool Sort(const char** text) {
  const char* token = NextWord(text);
  if (token[0] == '\0') {
    Log::Warn("missing sort parameter in shader '%s'", Name());
    return true;
  }
  for (const SortName& name : kSortNames) {
    if (T_stricmp(token, name.word) == 0) {
      Shader().sort = float(name.sort);
      return true;
    }
  }
  // A word outside the table is taken as a number, which may lie between classes: 5.5 draws after
  // ENV_NOFOG (5) and before DECAL (6).
  Shader().sort = ParseScriptFloat(token);
  return true;
}

// Shorthand for a polygon offset of 1, the decal sort and the "discrete" surface parameter. A
// "sort" later in the script still replaces the sort set here.
bool Decal(const char**) {
  shader_t& shader = Shader();
  shader.polygonOffset = true;
  shader.polygonOffsetAmount = 1.0f;
  shader.sort = float(sortClass_t::DECAL);
  ApplySurfaceParm("discrete");
  return true;
}

using GeneralHandler = bool (*)(const char** text);
// A handler starts behind its keyword and must consume the parameters itself, since what it leaves
// is read as keywords.
struct GeneralKeyword {
  const char* word;
  GeneralHandler handler;
};
// Searched from the top without regard to case, so the first match wins. A new entry also has to
// avoid the "qer" and "t3map" prefixes, which are dealt with before the search.
const GeneralKeyword kKeywords[] = {
    {"description", SkipLine},
    {"renderbump", SkipLine},
    {"guiSurf", SkipLine},
    {"tesssize", SkipLine},
    {"noFragment", Nothing},
    {"forceSolid", Nothing},
    {"solid", Nothing},
    {"allowcompress", Nothing},
    {"nocompress", Nothing},
    {"light", SkipWord},
    {"parallax", Parallax},
    {"t3map_sun", Sun},
    {"noShadows", SetFlag<&shader_t::noShadows>},
    {"translucent", SetFlag<&shader_t::translucent>},
    {"forceOpaque", SetFlag<&shader_t::forceOpaque>},
    {"deformVertexes", Deform},
    {"deform", Deform},
    {"surfaceParm", SurfaceParm},
    {"nomipmap", NoMipMaps},
    {"nomipmaps", NoMipMaps},
    {"nopicmip", SetFlag<&shader_t::noPicMip>},
    {"fitScreen", SetFlag<&shader_t::fitScreen>},
    {"imageMinDimension", Dimension<&shader_t::imageMinDimension>},
    {"imageMaxDimension", Dimension<&shader_t::imageMaxDimension>},
    {"polygonOffset", PolygonOffset},
    {"entityMergable", SetFlag<&shader_t::entityMergable>},
    {"fogParms", FogParms},
    {"noFog", SetFlag<&shader_t::noFog>},
    {"portal", Portal},
    {"mirror", Mirror},
    {"skyParms", SkyParms},
    {"cull", Cull},
    {"twoSided", SetCull<faceCull_t::TWO_SIDED>},
    {"backSided", SetCull<faceCull_t::BACK_SIDED>},
    {"sort", Sort},
    {"DECAL_MACRO", Decal},
    {"DECAL_ALPHATEST_MACRO", Decal},
};

// A word that matched no keyword.
void Unknown(const char* token, const char** text) {
  // Surface parameters also work as bare keywords, without "surfaceParm" in front.
  if (ApplySurfaceParm(token)) return;
  if (HasPrefix(token, "dp")) {
    if (r_dpMaterial.Get()) {
      Log::Warn("unknown DarkPlaces shader parameter '%s' in '%s'", token, Name());
    } else {
      Log::Warn("disabled DarkPlaces shader parameter '%s' in '%s'", token, Name());
    }
  } else {
    Log::Warn("unknown general shader parameter '%s' in '%s'", token, Name());
  }
  // The parameters of an unknown keyword go with it; otherwise each would be looked up, and warned
  // about, as a keyword of its own.
  COM_SkipToNextLine(text);
}

}  // namespace

bool ParseGeneralKeyword(const char* keyword, const char** text) {
  // Words with these prefixes are dropped with their line and without a warning. t3map_sun is
  // excepted because it has a handler in the table.
  if (HasPrefix(keyword, "qer") ||
      (HasPrefix(keyword, "t3map") && T_stricmp(keyword, "t3map_sun") != 0)) {
    return SkipLine(text);
  }
  for (const GeneralKeyword& entry : kKeywords) {
    if (T_stricmp(keyword, entry.word) == 0) return entry.handler(text);
  }
  // With r_dpMaterial off, this keyword falls through to Unknown, which reports it as disabled.
  if (r_dpMaterial.Get() && T_stricmp(keyword, "dpoffsetmapping") == 0) {
    return DpOffsetMapping(text);
  }
  // Wrap words are tried after the table and write straight into the shader's two wrap fields.
  if (ParseClampType(keyword, Shader().wrapS, Shader().wrapT)) return true;
  Unknown(keyword, text);
  return true;
}
