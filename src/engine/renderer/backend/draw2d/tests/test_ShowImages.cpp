// "r_showImages": the grid cells and the sizes of both modes, and an image drawn in its cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/draw2d/ShowImages.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

// Checks the arithmetic alone, so it needs neither a window nor a started renderer.
TEST(ImageCells, CellsAndSizesOfBothModes) {
  struct Case {
    int index, uploadWidth, uploadHeight, vidWidth, vidHeight, mode;
    ImageCell cell;
  };
  // Index 19 is the last column of the first row, 19 * 96 = 1824. Index 21 wraps to column 1 of
  // row 1, and its 1024 texels become 1024 * 96 / 512 = 192, wider than the cell. Index 41 is
  // column 1, row 2.
  const Case cases[] = {
      // 1920 x 1080 makes cells of 96 x 72; mode 2 draws 256 x 256 at 48 x 36.
      {0, 256, 256, 1920, 1080, 2, {0, 0, 48, 36}},
      {0, 256, 256, 1920, 1080, 1, {0, 0, 96, 72}},
      {21, 1024, 64, 1920, 1080, 2, {96, 72, 192, 9}},
      {19, 8, 8, 1920, 1080, 1, {1824, 0, 96, 72}},
      // Integer divisions: 330 / 20 and 250 / 15.
      {41, 512, 512, 330, 250, 2, {16, 32, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ImageCell cell =
        RB_ImageCell(c.index, c.uploadWidth, c.uploadHeight, c.vidWidth, c.vidHeight, c.mode);
    EXPECT_EQ(cell.x, c.cell.x);
    EXPECT_EQ(cell.y, c.cell.y);
    EXPECT_EQ(cell.width, c.cell.width);
    EXPECT_EQ(cell.height, c.cell.height);
  }
}

class ShowImages : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
  }
  void TearDown() override {
    // Reset so that the grid is not drawn before the swaps of later tests.
    Cvar_Set("r_showImages", "0");
    RendererTest::TearDown();
  }
};

// Calls RB_ShowImages directly and reads the window with no swap in between, once for each mode.
TEST_F(ShowImages, AnImageIsDrawnInItsCellAtTheSizeOfItsMode) {
  std::vector<std::uint8_t> white(256 * 256 * 4, 255);
  const std::uint8_t* levels[] = {white.data()};
  imageParams_t params;
  // The expected cell assumes an upload of 256 x 256, so the image must not be reduced.
  params.flags = ImageFlags::NoPicmip;
  params.filter = FilterType::NEAREST;
  image_t* image = R_CreateImage("test/white256", levels, 256, 256, 1, params);
  ASSERT_NE(image, nullptr);
  const auto& images = rendererGlobals.images;
  // The cell depends on the position in the list, which other images share.
  int index = int(std::find(images.begin(), images.end(), image) - images.begin());
  // 320 x 240 makes cells of 16 x 16; mode 2 draws 256 x 256 at 8 x 8.
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Cvar_Set("r_showImages", std::to_string(mode).c_str());
    R_SyncRenderThread();
    RB_ShowImages();
    ImageCell cell = RB_ImageCell(index, 256, 256, 320, 240, mode);
    // Guards the loops below: an empty cell would check no pixel and pass. The widths are 320 / 20
    // = 16 and 256 * 16 / 512 = 8.
    ASSERT_EQ(cell.width, mode == 2 ? 8 : 16);
    TestSupport::RgbImage window = TestSupport::ReadWindow(320, 240);
    // Counting gives one failure per mode instead of one per pixel; the limit of 250 leaves room
    // for rounding.
    int wrong = 0;
    for (int y = cell.y; y < cell.y + cell.height; ++y) {
      for (int x = cell.x; x < cell.x + cell.width; ++x) {
        const std::uint8_t* pixel = window.At(x, y);
        if (pixel[0] < 250 || pixel[1] < 250 || pixel[2] < 250) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
