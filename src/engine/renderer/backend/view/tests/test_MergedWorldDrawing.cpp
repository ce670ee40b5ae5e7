// A lit map-writer map drawn with and without the merged leaf records: the same picture, with
// fewer surfaces and index ranges merged.
#include <gtest/gtest.h>

#include <set>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using TestSupport::RgbImage;

std::vector<FsTest::ZipMember> LitMembers() {
  std::vector<FsTest::ZipMember> members = TestSupport::ViewShaders();
  members.push_back({"scripts/world.shader",
                     "textures/corvex/wall { {\nmap textures/white\nrgbGen vertex\n} }\n"
                     "textures/corvex/curve { {\nmap textures/white\nrgbGen vertex\n} }\n"
                     "textures/corvex/soup { {\nmap textures/white\nrgbGen vertex\n} }\n"});
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.lights = {{{-200, 60, 100}, 260, {1, 0.5f, 0.25f}}, {{128, -60, 100}, 260, {0.25f, 1, 0.5f}}};
  map.ambient = MapWriter::Vec3{0.2f, 0.2f, 0.3f};
  members.push_back({"maps/lit.bsp", MapWriter::WriteBsp(map)});
  return members;
}

struct Frame {
  RgbImage image;
  int surfaces;
  int ranges;
  int draws;
};

class MergedWorldDrawing : public TestSupport::ShaderRegistryTest {
 protected:
  void TearDown() override {
    Cvar_Set("r_mergeLeafSurfaces", "1");
    ShaderRegistryTest::TearDown();
  }

  // The renderer started anew with the setting, the map loaded and viewed from origin along yaw.
  Frame DrawnWith(const char* merge, const vec3_t origin, float yaw) {
    if (started_) {
      GetRefAPI()->Shutdown(true);
      started_ = false;
      Hunk_Clear();
    }
    Cvar_Set("r_mergeLeafSurfaces", merge);
    StartWith(LitMembers());
    const refexport_t& re = *GetRefAPI();
    re.LoadWorld("maps/lit.bsp");
    EXPECT_NE(rendererGlobals.world, nullptr);

    re.BeginFrame();
    re.ClearScene();
    refdef_t view = TestSupport::WorldViewFrom(origin, yaw);
    R_SyncRenderThread();
    const BackEndCounters before = backEnd.pc;
    re.RenderScene(&view);
    R_SyncRenderThread();
    Frame frame{TestSupport::ReadWindow(TestSupport::kWidth, TestSupport::kHeight), 0, 0, 0};
    frame.surfaces = backEnd.pc.surfaces - before.surfaces;
    frame.ranges = backEnd.pc.multiDrawPrimitives - before.multiDrawPrimitives;
    frame.draws = backEnd.pc.multiDrawElements - before.multiDrawElements +
                  backEnd.pc.drawElements - before.drawElements;
    re.EndFrame(nullptr, nullptr);
    return frame;
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, MergedWorldDrawing, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(MergedWorldDrawing, TheSamePictureFromFewerSurfaces) {
  struct Viewpoint {
    vec3_t origin;
    float yaw;
  };
  // Across room A towards its patch and the door; from room B back at the ramp and the door.
  const Viewpoint viewpoints[] = {{{-260, 100, 100}, -30}, {{240, 100, 90}, 200}};
  for (const Viewpoint& at : viewpoints) {
    SCOPED_TRACE(at.yaw);
    const Frame merged = DrawnWith("1", at.origin, at.yaw);
    const Frame apart = DrawnWith("0", at.origin, at.yaw);
    EXPECT_TRUE(TestSupport::ImagesMatch(merged.image, apart.image, {3, 0.005}, testing::TempDir(),
                                         "merged_world"));
    EXPECT_LT(merged.surfaces, apart.surfaces);
    EXPECT_LT(merged.ranges, apart.ranges);
    EXPECT_LE(merged.draws, apart.draws);
    // The lit rooms show in many shades, not the window's one colour.
    std::set<uint32_t> shades;
    for (std::size_t i = 0; i + 2 < merged.image.pixels.size(); i += 3) {
      const uint8_t* p = &merged.image.pixels[i];
      shades.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    EXPECT_GT(shades.size(), 20u);
  }
}

}  // namespace
