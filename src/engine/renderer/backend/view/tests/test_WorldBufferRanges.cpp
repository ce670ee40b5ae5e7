// A lit map-writer map drawn with its faces, curved grid and triangle soup as index ranges of the
// world buffers and, with "r_vboFaces", "r_vboCurves" or "r_vboTriangles" off, copied vertex by
// vertex: the same picture either way, and no vertex copied while every switch is on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using TestSupport::RgbImage;

constexpr const char* kSwitches[] = {"r_vboFaces", "r_vboCurves", "r_vboTriangles"};

// Squares of 8 texels in two colours: texture coordinates that went astray show.
std::string CheckerPng() {
  constexpr int kSize = 64;
  std::vector<uint8_t> rgb(std::size_t(kSize * kSize * 3));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool light = (x / 8 + y / 8) % 2 == 0;
      uint8_t* p = &rgb[std::size_t((y * kSize + x) * 3)];
      p[0] = light ? 220 : 60;
      p[1] = light ? 200 : 90;
      p[2] = light ? 160 : 140;
    }
  }
  EncodedPNG png = EncodePNG(rgb.data(), kSize, kSize);
  return std::string(reinterpret_cast<const char*>(png.bytes.get()), png.size);
}

// Faces and the grid take their lightmaps over the checker, the soup its vertex colours.
std::vector<FsTest::ZipMember> LitMembers() {
  std::vector<FsTest::ZipMember> members = TestSupport::ViewShaders();
  members.push_back({"textures/checker.png", CheckerPng()});
  members.push_back({"scripts/world.shader",
                     "textures/corvex/wall { {\nmap textures/checker\n}\n"
                     "{\nmap $lightmap\nblendfunc filter\n} }\n"
                     "textures/corvex/curve { {\nmap textures/checker\n}\n"
                     "{\nmap $lightmap\nblendfunc filter\n} }\n"
                     "textures/corvex/soup { {\nmap textures/checker\nrgbGen vertex\n} }\n"});
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.lights = {{{-200, 60, 100}, 260, {1, 0.5f, 0.25f}}, {{128, -60, 100}, 260, {0.25f, 1, 0.5f}}};
  map.ambient = MapWriter::Vec3{0.2f, 0.2f, 0.3f};
  members.push_back({"maps/lit.bsp", MapWriter::WriteBsp(map)});
  return members;
}

// The distinct colours of the picture: the lit checker shows many, an empty view one.
std::size_t Shades(const RgbImage& image) {
  std::set<uint32_t> shades;
  for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
    const uint8_t* p = &image.pixels[i];
    shades.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  }
  return shades.size();
}

struct Frame {
  RgbImage image;
  int copiedVertexes;
  int ranges;
  int surfaces;
};

struct Viewpoint {
  vec3_t origin;
  float yaw;
};

// Across room A towards its patch and the door; from room B back at the ramp and the door.
constexpr Viewpoint kPatchView = {{-260, 100, 100}, -30};
constexpr Viewpoint kRampView = {{240, 100, 90}, 200};

class WorldBufferRanges : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    // Merged leaf records draw from the buffers whatever the switches say: keep every surface
    // its own.
    StartMerging("0");
  }

  // The renderer started anew with the merge setting, which takes effect at a start, and the map
  // loaded.
  void StartMerging(const char* merge) {
    if (started_) {
      re_.Shutdown(true);
      started_ = false;
      Hunk_Clear();
    }
    Cvar_Set("r_mergeLeafSurfaces", merge);
    StartWith(LitMembers());
    re_.LoadWorld("maps/lit.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
  }
  void TearDown() override {
    for (const char* name : kSwitches) Cvar_Set(name, "1");
    Cvar_Set("r_mergeLeafSurfaces", "1");
    ShaderRegistryTest::TearDown();
  }

  Frame DrawnFrom(const Viewpoint& at) {
    re_.BeginFrame();
    re_.ClearScene();
    refdef_t view = TestSupport::WorldViewFrom(at.origin, at.yaw);
    R_SyncRenderThread();
    const BackEndCounters before = backEnd.pc;
    re_.RenderScene(&view);
    R_SyncRenderThread();
    Frame frame{TestSupport::ReadWindow(TestSupport::kWidth, TestSupport::kHeight), 0, 0, 0};
    frame.copiedVertexes = backEnd.pc.vertexes - before.vertexes;
    frame.ranges = backEnd.pc.multiDrawPrimitives - before.multiDrawPrimitives;
    frame.surfaces = backEnd.pc.surfaces - before.surfaces;
    re_.EndFrame(nullptr, nullptr);
    return frame;
  }

  // The vertex count of the world's one surface of that type.
  static int VertexesOfOnly(surfaceType_t type) {
    const world_t& world = *rendererGlobals.world;
    int found = 0, vertexes = 0;
    for (int i = 0; i < world.numSurfaces; ++i) {
      const surfaceType_t* data = world.surfaces[i].data;
      if (*data != type) continue;
      ++found;
      vertexes = type == SF_GRID ? reinterpret_cast<const srfGrid_t*>(data)->numVerts
                                 : reinterpret_cast<const srfTriangles_t*>(data)->numVerts;
    }
    EXPECT_EQ(found, 1) << type;
    return vertexes;
  }

  const refexport_t& re_ = *GetRefAPI();
};

INSTANTIATE_TEST_SUITE_P(Threads, WorldBufferRanges, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(WorldBufferRanges, EachSwitchOffCopiesItsSurfacesIntoTheSamePicture) {
  const int gridVertexes = VertexesOfOnly(SF_GRID);
  const int soupVertexes = VertexesOfOnly(SF_TRIANGLES);
  struct Case {
    const Viewpoint& at;
    const char* off;          // null: all three
    int onlySurfaceVertexes;  // of the one surface the switch covers, else 0
  };
  const Case cases[] = {
      {kPatchView, "r_vboFaces", 0},
      {kPatchView, "r_vboCurves", gridVertexes},
      {kPatchView, nullptr, 0},
      {kRampView, "r_vboFaces", 0},
      {kRampView, "r_vboTriangles", soupVertexes},
      {kRampView, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.off != nullptr ? c.off : "all three off");
    SCOPED_TRACE(c.at.yaw);
    const Frame ranges = DrawnFrom(c.at);
    EXPECT_GT(Shades(ranges.image), 20u);
    EXPECT_EQ(ranges.copiedVertexes, 0);
    // Every surface is a range, and those of a batch that lie side by side in the buffers
    // became one.
    EXPECT_GT(ranges.ranges, 0);
    EXPECT_LT(ranges.ranges, ranges.surfaces);
    for (const char* name : kSwitches) {
      if (c.off == nullptr || std::string(name) == c.off) Cvar_Set(name, "0");
    }
    const Frame copied = DrawnFrom(c.at);
    for (const char* name : kSwitches) Cvar_Set(name, "1");

    EXPECT_TRUE(TestSupport::ImagesMatch(copied.image, ranges.image, {3, 0.005}, testing::TempDir(),
                                         "world_buffer_ranges"));
    EXPECT_EQ(copied.surfaces, ranges.surfaces);
    // Each pass over the view (depth, then colour) copies them again.
    EXPECT_GT(copied.copiedVertexes, 0);
    if (c.onlySurfaceVertexes > 0) {
      EXPECT_EQ(copied.copiedVertexes % c.onlySurfaceVertexes, 0) << copied.copiedVertexes;
    }
    EXPECT_LT(copied.ranges, ranges.ranges);
  }
}

TEST_P(WorldBufferRanges, MergedRecordsStayRangesWithTheSwitchesOff) {
  StartMerging("1");
  const Frame ranges = DrawnFrom(kPatchView);
  for (const char* name : kSwitches) Cvar_Set(name, "0");
  const Frame copied = DrawnFrom(kPatchView);
  EXPECT_TRUE(TestSupport::ImagesMatch(copied.image, ranges.image, {3, 0.005}, testing::TempDir(),
                                       "merged_records_switches_off"));
  // Faces alone in their leaf's run are copied; the merged runs are drawn from the buffers,
  // beside the one range of the full-screen quad.
  EXPECT_GT(copied.copiedVertexes, 0);
  EXPECT_GT(copied.ranges, 1);
  EXPECT_LT(copied.ranges, ranges.ranges);
}

}  // namespace
