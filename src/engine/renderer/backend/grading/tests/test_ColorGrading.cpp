// Colour tables of both layouts loaded into the grading image's slots, on the main thread and on
// the render thread, read back from the 3D image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

constexpr int kSide = 16;
constexpr int kSlotBytes = kSide * kSide * kSide * 4;

// The texel of a table at (x, y) in slice z: its coordinates, and a mark telling tables apart.
std::uint32_t Texel(int x, int y, int z, int mark) {
  return std::uint32_t(x * 16) | std::uint32_t(y * 16) << 8 | std::uint32_t(z * 16 + mark) << 16 |
         0xffu << 24;
}

// The bytes of one slot as the 3D image holds them: slices of rows of texels.
std::vector<std::uint8_t> Slot(int mark) {
  std::vector<std::uint8_t> bytes(kSlotBytes);
  for (int z = 0; z < kSide; ++z) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        std::uint32_t texel = Texel(x, y, z, mark);
        for (int c = 0; c < 4; ++c) {
          bytes[((std::size_t(z) * kSide + y) * kSide + x) * 4 + c] = std::uint8_t(texel >> 8 * c);
        }
      }
    }
  }
  return bytes;
}

// A table 16 wide (slices stacked) or 256 wide (slices side by side).
image_t* MakeTable(const char* name, bool stacked, int mark) {
  int width = stacked ? kSide : kSide * kSide;
  int height = stacked ? kSide * kSide : kSide;
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  for (int z = 0; z < kSide; ++z) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        int column = stacked ? x : z * kSide + x;
        int row = stacked ? z * kSide + y : y;
        std::uint32_t texel = Texel(x, y, z, mark);
        for (int c = 0; c < 4; ++c) {
          pixels[(std::size_t(row) * width + column) * 4 + c] = std::uint8_t(texel >> 8 * c);
        }
      }
    }
  }
  const std::uint8_t* levels[] = {pixels.data()};
  imageParams_t params;
  params.flags = ImageFlags::NoPicmip;
  params.filter = FilterType::NEAREST;
  params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
  return R_CreateImage(name, levels, width, height, 1, params);
}

class ColorGrading : public TestSupport::RendererTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Cvar_Set("r_smp", GetParam() ? "1" : "0");
    ASSERT_TRUE(Start());
    if (!glConfigExt.colorGrading) GTEST_SKIP() << "no colour grading on this driver";
    stacked_ = RE_RegisterShaderFromImage("grade/stacked", MakeTable("grade/stacked", true, 1));
    sideBySide_ =
        RE_RegisterShaderFromImage("grade/sideBySide", MakeTable("grade/sideBySide", false, 2));
  }
  void TearDown() override {
    RendererTest::TearDown();
    Cvar_Set("r_smp", "0");
  }

  // Runs a frame that loads each (slot, shader).
  static void Load(std::initializer_list<std::pair<int, qhandle_t>> loads) {
    const refexport_t& re = *GetRefAPI();
    re.BeginFrame();
    for (auto [slot, shader] : loads) re.SetColorGrading(slot, shader);
    re.EndFrame(nullptr, nullptr);
    R_SyncRenderThread();
  }
  static std::vector<std::uint8_t> ReadSlot(int slot) {
    std::vector<std::uint8_t> all(std::size_t(kSlotBytes) * 4);
    GL_BindToChange(rendererGlobals.colorGradeImage);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    auto first = all.begin() + std::ptrdiff_t(slot) * kSlotBytes;
    return {first, first + kSlotBytes};
  }
  static void ZeroSlot(int slot) {
    std::vector<std::uint8_t> zeros(kSlotBytes);
    GL_BindToChange(rendererGlobals.colorGradeImage);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, slot * kSide, kSide, kSide, kSide, GL_RGBA,
                    GL_UNSIGNED_BYTE, zeros.data());
  }

  qhandle_t stacked_ = 0;
  qhandle_t sideBySide_ = 0;
};

TEST_P(ColorGrading, BothLayoutsFillTheirSlot) {
  ASSERT_NE(stacked_, 0);
  ASSERT_NE(sideBySide_, 0);
  Load({{1, stacked_}, {2, sideBySide_}});
  EXPECT_EQ(ReadSlot(1), Slot(1));
  EXPECT_EQ(ReadSlot(2), Slot(2));
}

TEST_P(ColorGrading, TheSameTableTwiceUploadsOnce) {
  Load({{3, stacked_}});
  ASSERT_EQ(ReadSlot(3), Slot(1));
  // Were the table loaded again, the zeros would be overwritten.
  ZeroSlot(3);
  Load({{3, stacked_}});
  // The grading image has no alpha: it reads back as 255.
  std::vector<std::uint8_t> black(kSlotBytes);
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  EXPECT_EQ(ReadSlot(3), black);
  // Another table replaces it, and the first then loads again.
  Load({{3, sideBySide_}});
  EXPECT_EQ(ReadSlot(3), Slot(2));
  Load({{3, stacked_}});
  EXPECT_EQ(ReadSlot(3), Slot(1));
}

INSTANTIATE_TEST_SUITE_P(Threads, ColorGrading, ::testing::Bool(), TestSupport::ThreadName);

}  // namespace
