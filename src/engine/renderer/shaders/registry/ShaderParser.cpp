#include "engine/renderer/shaders/registry/ShaderParser.h"

#include <cstring>
#include <string>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/registry/DynamicShaders.h"
#include "engine/renderer/shaders/registry/GeneralKeywords.h"
#include "engine/renderer/shaders/registry/StageKeywords.h"
#include "engine/renderer/shaders/registry/StageMaps.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

const char* Name() { return workingShader.shader.name; }

// The next working stage, or null (with the warning) when a script has used all it may.
shaderStage_t* NextStage() {
  if (workingShader.numStages >= unsigned(kMaxScriptStages)) {
    Log::Warn("too many stages in shader %s", Name());
    return nullptr;
  }
  return &workingShader.stages[workingShader.numStages];
}

void CheckLightStyle(shaderStage_t& stage) {
  if (!stage.tcGenLightmap) return;
  constexpr uint32_t kAddAlpha = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE;
  if (stage.type == stageKind_t::LIGHTMAP) {
    if ((stage.glState & GLS_BLEND_BITS) == kAddAlpha) stage.type = stageKind_t::STYLELIGHTMAP;
  } else {
    stage.type = stageKind_t::STYLECOLORMAP;
  }
  bool styled =
      stage.type == stageKind_t::STYLELIGHTMAP || stage.type == stageKind_t::STYLECOLORMAP;
  if (styled && !LightStylesShown()) stage.active = false;
}

bool Stage(const char** text) {
  shaderStage_t* stage = NextStage();
  if (stage == nullptr || !ParseStage(*stage, text)) return false;
  stage->active = true;
  CheckLightStyle(*stage);
  ++workingShader.numStages;
  return true;
}

void WarnStandalone(const char* keyword, bool betterNormalMap) {
  if (betterNormalMap) {
    Log::Warn(
        "deprecated Pelmar4 standalone stage '%s' in shader '%s', better use 'normalMap' keyword "
        "and move this line and pack related textures within one single curly bracket stage pair",
        keyword, Name());
  } else {
    Log::Warn(
        "deprecated Pelmar4 standalone stage '%s' in shader '%s', better move this line and pack "
        "related textures within one single curly bracket stage pair",
        keyword, Name());
  }
}

enum class Standalone {
  Diffuse,
  Normal,
  Bump,
  Specular,
  Glow,
  Reflection,
  ReflectionBlended,
  DpReflectCube,
  LightFalloff
};
struct StandaloneKeyword {
  const char* word;
  Standalone kind;
};
constexpr StandaloneKeyword kStandaloneKeywords[] = {
    {"diffuseMap", Standalone::Diffuse},
    {"normalMap", Standalone::Normal},
    {"bumpMap", Standalone::Bump},
    {"specularMap", Standalone::Specular},
    {"glowMap", Standalone::Glow},
    {"reflectionMap", Standalone::Reflection},
    {"reflectionMapBlended", Standalone::ReflectionBlended},
    {"dpreflectcube", Standalone::DpReflectCube},
    {"lightFalloffImage", Standalone::LightFalloff},
};

void FillStandalone(shaderStage_t& stage, Standalone kind, const char** text) {
  stage.active = true;
  stage.rgbGen = colorSource_t::IDENTITY;
  stage.glState = GLS_DEPTHMASK_TRUE;
  switch (kind) {
    case Standalone::Diffuse:
      stage.type = stageKind_t::DIFFUSEMAP;
      LoadDiffuseMap(stage, text);
      break;
    case Standalone::Normal:
    case Standalone::Bump:
      stage.type = stageKind_t::NORMALMAP;
      LoadNormalMap(stage, text, TB_COLORMAP);
      SetNormalFormatWhenUnset(stage, -1);
      break;
    case Standalone::Specular:
      stage.type = stageKind_t::SPECULARMAP;
      LoadSpecularMap(stage, text, TB_COLORMAP);
      break;
    case Standalone::Glow:
      stage.type = stageKind_t::GLOWMAP;
      stage.glState = GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
      LoadGlowMap(stage, text, TB_COLORMAP);
      break;
    case Standalone::Reflection:
      stage.type = stageKind_t::REFLECTIONMAP;
      LoadReflectionMap(stage, text);
      break;
    case Standalone::ReflectionBlended:
    case Standalone::DpReflectCube:
      stage.type = stageKind_t::REFLECTIONMAP;
      stage.glState = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE;
      LoadReflectionMap(stage, text);
      break;
    case Standalone::LightFalloff: {
      stage.type = stageKind_t::ATTENUATIONMAP_XZ;
      stage.ownWrap = true;
      stage.wrapS = stage.wrapT = WrapType::EDGE_CLAMP;
      char name[kMaxMapName];
      if (ReadMapName(text, name)) LoadMap(stage, name, stageKind_t::COLORMAP, TB_COLORMAP);
      break;
    }
  }
}

// A standalone stage keyword: 1 handled, 0 not one, -1 the shader fails.
int StandaloneStage(const char* keyword, const char** text) {
  for (const StandaloneKeyword& entry : kStandaloneKeywords) {
    if (T_stricmp(keyword, entry.word) != 0) continue;
    if (entry.kind == Standalone::DpReflectCube && !r_dpMaterial.Get()) {
      // The map name is then read as a keyword.
      Log::Warn("disabled DarkPlaces shader parameter '%s' in '%s'", entry.word, Name());
      return 1;
    }
    if (entry.kind != Standalone::DpReflectCube && entry.kind != Standalone::LightFalloff) {
      WarnStandalone(entry.word, entry.kind == Standalone::Bump);
    }
    // Checked like a "{" stage: the working records end after the last script stage.
    shaderStage_t* stage = NextStage();
    if (stage == nullptr) return -1;
    FillStandalone(*stage, entry.kind, text);
    ++workingShader.numStages;
    return 1;
  }
  return 0;
}

void Implicit(const char* keyword, const char** text) {
  if (T_stricmp(keyword, "implicitMapGL1") == 0) {
    COM_ParseWord(text, false);
    return;
  }
  if (T_stricmp(keyword, "implicitBlend") == 0) {
    workingShader.implicitStateBits =
        GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHMASK_TRUE;
    workingShader.implicitCullType = faceCull_t::TWO_SIDED;
  } else if (T_stricmp(keyword, "implicitMask") == 0) {
    workingShader.implicitStateBits = AlphaTestBits::GE128 | GLS_DEPTHMASK_TRUE;
    workingShader.implicitCullType = faceCull_t::TWO_SIDED;
  } else {
    workingShader.implicitStateBits = GLS_DEPTHMASK_TRUE;
    workingShader.implicitCullType = faceCull_t::FRONT_SIDED;
  }
  const char* word = COM_ParseWord(text, false);
  T_strncpyz(workingShader.implicitMap, word[0] != '\0' ? word : "-",
             int(sizeof(workingShader.implicitMap)));
}

// The number of the state name in the "when" tokens (1 for the first), or 0.
int WhenTokenNumber(const char* state) {
  const char* tokens = R_WhenTokens();
  int offset = 0;
  for (int number = 1; number < kMaxAlternativeShaders && offset < kWhenTokensSize; ++number) {
    const char* name = tokens + offset;
    std::size_t length = strnlen(name, std::size_t(kWhenTokensSize - offset));
    if (length == 0) return 0;
    if (T_stricmp(name, state) == 0) return number;
    offset += int(length) + 1;
  }
  return 0;
}

void When(const char** text) {
  std::string state = COM_ParseExt(text, false);
  int number = WhenTokenNumber(state.c_str());
  if (number == 0) {
    Log::Warn("unknown parameter '%s' for 'when' in '%s'", state, Name());
    return;
  }
  const char* shaderName = COM_ParseWord(text, false);
  if (shaderName[0] == '\0') {
    Log::Warn("missing shader name for 'when'");
    return;
  }
  std::size_t size = std::strlen(shaderName) + 1;
  char* copy = static_cast<char*>(Hunk_Alloc(int(size)));
  std::memcpy(copy, shaderName, size);
  workingShader.shader.whenShaders[number] = {copy, 0};
}

}  // namespace

bool ParseShaderBlock(const char** text) {
  if (std::strcmp(COM_ParseExt(text, true), "{") != 0) {
    Log::Warn("no preceding '}' in shader %s", Name());
    return false;
  }
  for (;;) {
    std::string token = COM_ParseExt(text, true);
    if (token.empty()) {
      Log::Warn("no concluding '}' in shader %s", Name());
      return false;
    }
    const char* keyword = token.c_str();
    if (token == "}") return true;
    if (token == "{") {
      if (!Stage(text)) return false;
      continue;
    }
    int standalone = StandaloneStage(keyword, text);
    if (standalone < 0) return false;
    if (standalone > 0) continue;
    if (HasPrefix(keyword, "implicit")) {
      Implicit(keyword, text);
    } else if (T_stricmp(keyword, "when") == 0) {
      When(text);
    } else if (!ParseGeneralKeyword(keyword, text)) {
      return false;
    }
  }
}
