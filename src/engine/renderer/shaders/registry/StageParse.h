// What ParseStage keeps while one stage is read: the parts of the GL state word, kept apart until
// the end of the stage, and the map name of "map" or "lightmap". The stage keywords are tables of
// handlers over it, split by concept (StageKeywords.cpp, StageGenerators.cpp).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/StageMaps.h"

struct StageParse {
  shaderStage_t& stage;
  const char** text;
  uint32_t depthFuncBits = 0;
  uint32_t polyModeBits = 0;
  uint32_t alphaTestBits = 0;
  uint32_t colorMaskBits = 0;
  uint32_t blendSrcBits = 0;
  uint32_t blendDstBits = 0;
  uint32_t depthWriteBits = 0x20000;
  bool depthWriteExplicit = false;
  char mapName[kMaxMapName] = {};
};

// A keyword's handler: false fails the stage (and the shader).
using StageKeywordHandler = bool (*)(StageParse& parse);
struct StageKeyword {
  const char* word;
  StageKeywordHandler handler;
};

// The colour, alpha, texture-coordinate, texture-modifier, mask and material keywords; null when
// the word is none of them.
const StageKeyword* FindStageGeneratorKeyword(const char* word);

// The working shader's name, for messages.
const char* StageShaderName();
