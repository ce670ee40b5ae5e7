/*
 * Reads one shader's braced block from script text into the shared working shader.
 * ParseShaderBlock takes the outer braces and hands each inner block to ParseStage and each sort
 * line to ParseSort; other words are skipped with the rest of their line. The text pointer moves
 * forward through all of them, and a false return fails the whole block.
 */
#include "engine/renderer/shaders/registry/ShaderParser.h"

#include <string>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"

namespace {

struct SortName {
  const char* word;
  sortClass_t sort;
};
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

// Takes a class name in any letter case or else a number: "sort Opaque" gives the OPAQUE class,
// "sort 6" gives 6. A missing argument only warns and leaves the sort as it was, so the shader
// does not fail.
void ParseSort(const char** text) {
  const char* token = COM_ParseExt(text, false);
  if (token[0] == '\0') {
    Log::Warn("missing sort parameter in shader '%s'", workingShader.shader.name);
    return;
  }
  for (const SortName& name : kSortNames) {
    if (T_stricmp(token, name.word) == 0) {
      workingShader.shader.sort = float(name.sort);
      return;
    }
  }
  workingShader.shader.sort = ParseScriptFloat(token);
}

// Reads the shader's flags as they stand when a stage is parsed, so they affect only stages that
// close after the flags were set.
imageParams_t StageImageParams() {
  imageParams_t params;
  if (workingShader.shader.noPicMip) params.flags |= ImageFlags::NoPicmip;
  if (workingShader.shader.fitScreen) params.flags |= ImageFlags::FitScreen;
  return params;
}

// Starts just after the stage's opening brace and consumes the closing one. The image is looked up
// only after that brace, so the last of several "map" lines is the one loaded.
bool ParseStage(const char** text, shaderStage_t& stage) {
  const char* shaderName = workingShader.shader.name;
  std::string mapName;
  for (;;) {
    const char* token = COM_ParseExt(text, true);
    if (token[0] == '\0') {
      Log::Warn("no matching '}' found");
      return false;
    }
    if (std::string_view(token) == "}") break;
    if (T_stricmp(token, "map") == 0) {
      // Copied into a string because the name must outlast the tokens read after it. The argument
      // has to be on the same line as "map".
      mapName = COM_ParseExt(text, false);
      if (mapName.empty()) {
        Log::Warn("missing parameter for 'map' keyword in shader '%s'", shaderName);
        return false;
      }
    } else {
      COM_SkipToNextLine(text);
    }
  }
  // A stage without a map is no error here; ValidateStage decides later whether its kind can do
  // without an image.
  if (mapName.empty()) return true;
  stage.bundles[TB_COLORMAP].images[0] = R_FindImageFile(mapName.c_str(), StageImageParams());
  if (stage.bundles[TB_COLORMAP].images[0] == nullptr) {
    Log::Warn("R_FindImageFile could not find '%s' in shader '%s'", mapName, shaderName);
    return false;
  }
  return true;
}

}  // namespace

bool ParseShaderBlock(const char** text) {
  const char* shaderName = workingShader.shader.name;
  if (std::string_view(COM_ParseExt(text, true)) != "{") {
    Log::Warn("no preceding '}' in shader %s", shaderName);
    return false;
  }
  for (;;) {
    const char* token = COM_ParseExt(text, true);
    // An empty token means that the text ended before the closing brace.
    if (token[0] == '\0') {
      Log::Warn("no concluding '}' in shader %s", shaderName);
      return false;
    }
    std::string_view word = token;
    if (word == "}") return true;
    if (word == "{") {
      // Tested before the slot is taken, so the index below stays within the script's share of the
      // stage array.
      if (workingShader.numStages >= unsigned(kMaxScriptStages)) {
        Log::Warn("too many stages in shader %s", shaderName);
        return false;
      }
      shaderStage_t& stage = workingShader.stages[workingShader.numStages];
      if (!ParseStage(text, stage)) return false;
      // The stage is made active and counted only once it has parsed, so a failed one is not part
      // of numStages.
      stage.active = true;
      ++workingShader.numStages;
    } else if (T_stricmp(token, "sort") == 0) {
      ParseSort(text);
    } else {
      COM_SkipToNextLine(text);
    }
  }
}
