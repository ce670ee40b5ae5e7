/*
 * Tests the shader records' helpers: the names of enum values, the name hash and the lookup by
 * handle. The name and hash tests call pure functions, while the handle test fills the global
 * shaderArrays and rendererGlobals and has to empty them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderNameHash.h"
#include "engine/renderer/shaders/records/ShaderNames.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

TEST(ShaderNames, EveryValueHasItsPrintedNameAndNoOtherHasOne) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Besides ordinary values, the cases take the first value past each table (4, 23, 24 and 7),
  // negatives, and floats that have no int equivalent.
  const Case cases[] = {
      {ShaderKindName(shaderKind_t::SHADER_2D), "2D"},
      {ShaderKindName(shaderKind_t::SHADER_LIGHT), "LIGHT"},
      {ShaderKindName(shaderKind_t(4)), nullptr},
      {ShaderKindName(shaderKind_t(-1)), nullptr},
      {SortClassName(0.0f), "BAD"},
      {SortClassName(float(sortClass_t::FOG)), "FOG"},
      {SortClassName(4.9f), "OPAQUE"},
      {SortClassName(22.5f), "POST_PROCESS"},
      {SortClassName(23.0f), nullptr},
      {SortClassName(-0.5f), nullptr},
      {SortClassName(1e30f), nullptr},
      {SortClassName(std::numeric_limits<float>::quiet_NaN()), nullptr},
      {SortClassName(std::numeric_limits<float>::infinity()), nullptr},
      {StageKindName(stageKind_t::COLORMAP), "COLORMAP"},
      {StageKindName(stageKind_t::COLLAPSE_REFLECTIONMAP), "COLLAPSE_REFLECTIONMAP"},
      {StageKindName(stageKind_t::ATTENUATIONMAP_XZ), "ATTENUATIONMAP_XZ"},
      {StageKindName(stageKind_t(24)), nullptr},
      {WaveFunctionName(GF_NONE), nullptr},
      {WaveFunctionName(GF_INVERSE_SAWTOOTH), "inversesawtooth"},
      {WaveFunctionName(GF_NOISE), "noise"},
      {WaveFunctionName(waveFunction_t(7)), nullptr},
  };
  for (const Case& c : cases) {
    // A null expected name gets a readable label for the trace.
    SCOPED_TRACE(c.expected == nullptr ? "(none)" : c.expected);
    if (c.expected == nullptr) {
      EXPECT_EQ(c.name, nullptr);
    } else {
      // Stops at a null name, so the string comparison below has two real strings.
      ASSERT_NE(c.name, nullptr);
      EXPECT_STREQ(c.name, c.expected);
    }
  }
  // Every value in range is named.
  for (int kind = 0; kind < kStageKinds; ++kind)
    EXPECT_NE(StageKindName(stageKind_t(kind)), nullptr);
  for (int sort = 0; sort < kSortClasses; ++sort) EXPECT_NE(SortClassName(float(sort)), nullptr);
}

TEST(ShaderNameHash, FoldsCaseAndSlashesAndStopsAtTheExtension) {
  const uint32_t hash = ShaderNameHash("textures/base/wall", 1024);
  EXPECT_LT(hash, 1024u);
  EXPECT_EQ(ShaderNameHash("TEXTURES\\Base\\WALL", 1024), hash);
  EXPECT_EQ(ShaderNameHash("textures/base/wall.tga", 1024), hash);
  EXPECT_EQ(ShaderNameHash("textures/base/wall.jpg", 1024), hash);
  // With no characters the sum stays 0, and folding and masking keep it 0.
  EXPECT_EQ(ShaderNameHash("", 2048), 0u);
  // Bytes above 0x7f hash the same on every platform, whatever the signedness of char.
  EXPECT_EQ(ShaderNameHash("\xff", 0x10000), (255u * 119u) ^ ((255u * 119u) >> 10));
  // The sum for 100000 letters is about 6.1e11, far beyond 32 bits, so this covers the wrapping
  // and the mask that follows it.
  std::string longName(100000, 'z');
  EXPECT_LT(ShaderNameHash(longName, 2048), 2048u);
}

TEST(ShaderHandles, OutOfRangeHandlesWarnAndGiveTheDefaultShader) {
  TestSupport::CaptureTarget capture;
  shader_t first{}, second{};
  shaderArrays = {};
  shaderArrays.byHandle[0] = &first;
  shaderArrays.byHandle[1] = &second;
  shaderArrays.count = 2;
  rendererGlobals.defaultShader = &first;
  EXPECT_EQ(R_GetShaderByHandle(1), &second);
  // Cast to unsigned, -1 becomes 4294967295 and the lowest int 2147483648, so one comparison with
  // the count of 2 refuses these as well as 2 itself.
  for (qhandle_t bad : {2, -1, kMaxShaders, int(0x80000000u)}) {
    SCOPED_TRACE(bad);
    // Drops the previous handle's output, so each pass must produce its own warning.
    capture.Clear();
    EXPECT_EQ(R_GetShaderByHandle(bad), &first);
    EXPECT_TRUE(capture.Contains("R_GetShaderByHandle: out of range hShader '" +
                                 std::to_string(bad) + "'"));
  }
  first.stages = nullptr;
  first.stagesEnd = nullptr;
  EXPECT_EQ(first.StageCount(), 0);
  // Both globals point at shaders local to this test and must not outlive it.
  shaderArrays = {};
  rendererGlobals.defaultShader = nullptr;
}

}  // namespace
