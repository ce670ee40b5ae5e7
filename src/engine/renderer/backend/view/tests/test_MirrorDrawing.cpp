// A mirror of a map-writer map drawn in a view of the started renderer: it shows the room behind
// the viewer, and its reflected view's oblique near plane leaves out what lies behind the mirror.
#include <gtest/gtest.h>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using TestSupport::RgbImage;

// One room with red walls; the viewer at the origin looks along +x at a mirror 128 units ahead.
// Its reflection faces a blue back wall; a green panel stands between the mirror and the
// reflected eye, so only the clip plane keeps it out of the mirror.
MapWriter::MapDescription MirrorRoom() {
  MapWriter::MapDescription map;
  map.rooms = {{{{-256, -128, 0}, {256, 128, 128}}, 0}};
  map.faces = {
      {{{{128, 48, 16}, {128, -48, 16}, {128, -48, 112}, {128, 48, 112}}}, "textures/test/mirror"},
      {{{{-255, -127, 1}, {-255, 127, 1}, {-255, 127, 127}, {-255, -127, 127}}},
       "textures/test/blue"},
      {{{{160, 32, 32}, {160, -32, 32}, {160, -32, 96}, {160, 32, 96}}}, "textures/test/green"},
  };
  return map;
}

std::vector<FsTest::ZipMember> MirrorMembers() {
  std::vector<FsTest::ZipMember> members = TestSupport::ViewShaders();
  members.push_back(
      {"scripts/mirror.shader",
       "textures/corvex/wall { {\nmap textures/white\nrgbGen const ( 1 0 0 )\n} }\n"
       "textures/test/blue { cull none {\nmap textures/white\nrgbGen const ( 0 0 1 )\n} }\n"
       "textures/test/green { cull none {\nmap textures/white\nrgbGen const ( 0 1 0 )\n} }\n"
       // Its own colour adds nothing: what shows is the reflection.
       "textures/test/mirror {\nportal\n{\nmap textures/white\n"
       "blendFunc GL_ZERO GL_ONE\n}\n}\n"});
  members.push_back({"maps/mirror.bsp", MapWriter::WriteBsp(MirrorRoom())});
  return members;
}

class MirrorDrawing : public TestSupport::ViewTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_clear", "1");
    StartWith(MirrorMembers());
    re_.LoadWorld("maps/mirror.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
    ASSERT_EQ(rendererGlobals.world->numPortals, 1);
  }

  void TearDown() override {
    Cvar_Set("r_clear", "0");
    ShaderRegistryTest::TearDown();
  }

  // The window after a view from (0, 0, 64) along +x, with the mirror's portal entity or without.
  RgbImage DrawnWith(bool portalEntity) {
    re_.BeginFrame();
    re_.ClearScene();
    if (portalEntity) {
      refEntity_t mirror{};
      mirror.reType = RT_PORTALSURFACE;
      VectorSet(mirror.origin, 128, 0, 64);
      VectorCopy(mirror.origin, mirror.previousOrigin);
      re_.AddRefEntityToScene(&mirror);
    }
    refdef_t view = View(0);
    VectorSet(view.viewOrigin, 0, 0, 64);
    re_.RenderScene(&view);
    RgbImage drawn = Drawn();
    End();
    return drawn;
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, MirrorDrawing, ::testing::Bool(), TestSupport::ThreadName);

bool Is(const RgbImage& image, int x, int y, uint32_t rgb) {
  const uint8_t* p = image.At(x, y);
  for (int c = 0; c < 3; ++c) {
    const int want = int(rgb >> (16 - 8 * c) & 255);
    if (std::abs(int(p[c]) - want) > 40) return false;
  }
  return true;
}

constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

TEST_P(MirrorDrawing, TheMirrorShowsTheRoomBehindTheViewerAndNothingBehindIt) {
  // The mirror covers the window's pixels 100..220 × 60..180; through its middle the reflected
  // eye sees the blue back wall, past the green panel the clip plane leaves out.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    const RgbImage drawn = DrawnWith(true);
    EXPECT_TRUE(Is(drawn, 160, 120, kBlue));
    EXPECT_TRUE(Is(drawn, 140, 110, kBlue));
    EXPECT_FALSE(Is(drawn, 160, 120, kGreen));
    // Near its edges the reflected side walls, and around it the room's own.
    EXPECT_TRUE(Is(drawn, 104, 120, kRed));
    EXPECT_TRUE(Is(drawn, 40, 120, kRed));
    EXPECT_TRUE(Is(drawn, 280, 120, kRed));
  }
}

TEST_P(MirrorDrawing, WithoutItsPortalEntityTheMirrorOpensNoView) {
  // No view opens: the green panel behind the mirror shows.
  const RgbImage drawn = DrawnWith(false);
  EXPECT_TRUE(Is(drawn, 160, 120, kGreen));
  EXPECT_FALSE(Is(drawn, 160, 120, kBlue));
}

}  // namespace
