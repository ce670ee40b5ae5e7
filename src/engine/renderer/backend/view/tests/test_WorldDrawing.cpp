// A map-writer map loaded from a package and drawn in views of the started renderer: the room
// behind the door shows through it until the area mask hides its area.
#include <gtest/gtest.h>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using TestSupport::RgbImage;

std::vector<FsTest::ZipMember> WorldMembers() {
  std::vector<FsTest::ZipMember> members = TestSupport::ViewShaders();
  members.push_back({"scripts/world.shader",
                     "textures/corvex/wall { {\nmap textures/white\nrgbGen const ( 1 0 0 )\n} }\n"
                     "textures/corvex/curve { {\nmap textures/white\nrgbGen identity\n} }\n"
                     "textures/corvex/soup { {\nmap textures/white\nrgbGen identity\n} }\n"});
  members.push_back({"maps/two.bsp", MapWriter::WriteBsp(CmTest::TwoAreaMap())});
  return members;
}

class WorldDrawing : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    // A world view draws over what the last one left unless it clears first.
    Cvar_Set("r_clear", "1");
    StartWith(WorldMembers());
    re_.LoadWorld("maps/two.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
    background_ = RE_RegisterShaderFromImage("test/background", rendererGlobals.whiteImage);
  }

  // The window after a view along +x from the origin given.
  RgbImage DrawnFrom(const vec3_t origin, uint8_t hiddenAreas) {
    refdef_t view = TestSupport::WorldViewFrom(origin);
    view.areaMask[0] = hiddenAreas;
    return TestSupport::DrawnOverBlack(background_, view);
  }

  void TearDown() override {
    Cvar_Set("r_clear", "0");
    ShaderRegistryTest::TearDown();
  }

  const refexport_t& re_ = *GetRefAPI();
  qhandle_t background_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Threads, WorldDrawing, ::testing::Bool(), TestSupport::ThreadName);

// The walls are red.
bool Wall(const RgbImage& image, int x, int y) {
  const uint8_t* p = image.At(x, y);
  return p[0] > 200 && p[1] < 40 && p[2] < 40;
}
bool Dark(const RgbImage& image, int x, int y) {
  const uint8_t* p = image.At(x, y);
  return p[0] < 40 && p[1] < 40 && p[2] < 40;
}

TEST_P(WorldDrawing, AHiddenAreaLeavesItsRoomsOffTheScreen) {
  // From the door (area 0) the rooms of area 1 lie ahead, behind the back of room B's wall (too
  // far behind its plane to be drawn); from room A its own wall fills the view.
  const vec3_t inDoor = {-12, 0, 48};
  const vec3_t inA = {-260, 0, 64};
  // Twice each, so the cached cluster and the changed mask both take part.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_TRUE(Wall(DrawnFrom(inDoor, 0), 160, 120));
    const RgbImage hidden = DrawnFrom(inDoor, 1 << 1);
    EXPECT_TRUE(Dark(hidden, 160, 120));
    EXPECT_TRUE(Dark(hidden, 40, 60));
    EXPECT_TRUE(Wall(DrawnFrom(inDoor, 1 << 0), 160, 120));
    EXPECT_TRUE(Wall(DrawnFrom(inA, 1 << 1), 160, 120));
  }
}

}  // namespace
