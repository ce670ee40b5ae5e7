// Reflection probes built on a started renderer: a map-writer room whose six walls have six
// colours renders into each probe's cube the wall its face looks at, on the main thread and on the
// render thread; the cache in the temporary home path is written, read back with the same faces,
// and refused (rebuilt) when it does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The edge of a probe face in texels. SetUp writes it to r_cubeProbeSize and FacesOf sizes its
// read buffers by it. The cache tests spell it out as 8 in the index text and the notices they
// expect, so those strings must change with it.
constexpr int kProbeSize = 8;
// Half the room's edge: the room runs from -64 to 64 on each axis, 128 units, which is less than
// the 256 set as probe spacing. The tests expect a grid of one cell from that.
constexpr float kHalf = 64;
// Relative to the home path, and also the form in which the log messages name the index.
constexpr const char* kIndex = "reflectionCubemaps/room/room.cubemapGrid";

// The colour of the wall each face looks at: +x, -x, +y, -y, +z, -z.
constexpr std::array<std::array<std::uint8_t, 3>, 6> kWallColours = {{
    {255, 0, 0},
    {0, 255, 0},
    {0, 0, 255},
    {255, 255, 0},
    {255, 0, 255},
    {0, 255, 255},
}};

// Gives the black shader of the room's own walls and one constant-colour shader for each entry of
// kWallColours. The division by 255 is an integer one, so a channel must be 0 or 255: {255, 255,
// 0} becomes "( 1 1 0 )", while 128 would become 0.
std::string WallShaders() {
  std::string text = "textures/test/dark { {\nmap textures/white\nrgbGen const ( 0 0 0 )\n} }\n";
  for (std::size_t i = 0; i < kWallColours.size(); ++i) {
    const auto& c = kWallColours[i];
    text += "textures/test/wall" + std::to_string(i) + " { cull none {\nmap textures/white\n" +
            "rgbGen const ( " + std::to_string(c[0] / 255) + " " + std::to_string(c[1] / 255) +
            " " + std::to_string(c[2] / 255) + " )\n} }\n";
  }
  return text;
}

// A square a unit inside the wall of the room that lies along axis on side (+1 or -1).
MapWriter::Face Wall(int axis, float side, const std::string& shader) {
  // 63 or -63: the square stands one unit in front of the room's black wall at 64 or -64, so the
  // two never share a plane and the coloured one is seen from inside.
  const float at = side * (kHalf - 1);
  // The two axes the square spans, in cyclic order: axis 1 gives u = 2 and v = 0. The corners go
  // round the same way for both sides, so one square of each pair turns its back to the room;
  // "cull none" in WallShaders keeps it visible.
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const float corners[4][2] = {{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}};
  MapWriter::Face face;
  face.shader = shader;
  for (int c = 0; c < 4; ++c) {
    face.corners[std::size_t(c)][std::size_t(axis)] = at;
    face.corners[std::size_t(c)][std::size_t(u)] = corners[c][0];
    face.corners[std::size_t(c)][std::size_t(v)] = corners[c][1];
  }
  return face;
}

// One room round the origin: probe 0 and the room's own probe both see all six walls.
MapWriter::MapDescription ColouredRoom() {
  MapWriter::MapDescription map;
  map.rooms = {{{{-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf}}, 0, "textures/test/dark"}};
  for (int i = 0; i < 6; ++i) {
    // Two walls to an axis, the positive side first: i = 3 gives axis 1 and side -1, the -y wall
    // with shader wall3, which is yellow. This order must stay that of kWallColours, since the
    // tests use the face number as the index into it.
    map.faces.push_back(
        Wall(i / 2, i % 2 == 0 ? 1.0f : -1.0f, "textures/test/wall" + std::to_string(i)));
  }
  return map;
}

using Faces = std::vector<std::vector<std::uint8_t>>;

// SetUp only sets cvars and prepares the files; the renderer starts in LoadRoom, so a test can
// still change a cvar before its first load. Each further LoadRoom restarts the renderer on the
// same home path, which is how a cache written by one load meets the next.
class CubeProbeBuild : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_reflectionMapping", "1");
    Cvar_Set("r_physicalMapping", "0");
    Cvar_Set("r_cubeProbeSize", std::to_string(kProbeSize).c_str());
    Cvar_Set("r_cubeProbeSpacing", "256");
    // With 2 the probes are rendered at each load and the cache is neither read nor written.
    // CubeProbeCache sets 1 instead.
    Cvar_Set("r_autoBuildCubeMaps", "2");
    // Each start builds only the programs the probe views use.
    Cvar_Set("r_lazyShaders", "2");
    Cvar_Set("logs.level.default", "notice");
    // The texture is plain white, so the constant colour of a shader stage is what ends up on the
    // wall.
    members_ = {{"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
                {"scripts/walls.shader", WallShaders()},
                {"maps/room.bsp", MapWriter::WriteBsp(ColouredRoom())}};
  }
  void TearDown() override {
    // Cvars outlive the renderer, so whatever a test of this fixture may have changed goes back to
    // its default here. r_materialSystem is in the list for the one test that sets it.
    for (const char* name : {"r_reflectionMapping", "r_physicalMapping", "r_cubeProbeSize",
                             "r_cubeProbeSpacing", "r_autoBuildCubeMaps", "r_lazyShaders",
                             "r_materialSystem"}) {
      Cvar_Reset(name);
    }
    ShaderRegistryTest::TearDown();
  }

  // Starts the renderer (again) and loads the room, which builds or loads its probes.
  void LoadRoom() {
    // RE_LoadWorldMap drops on a second load without a restart, so a running renderer is shut down
    // and registered again first. Hunk_Clear stands between the two, when no renderer is running
    // on that memory.
    if (started_) {
      GetRefAPI()->Shutdown(false);
      Hunk_Clear();
      started_ = GetRefAPI()->BeginRegistration(&config_, &configExt_);
      // A fatal assertion only leaves this function, not the test that called it, so callers wrap
      // LoadRoom in ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(started_);
    } else {
      ASSERT_NO_FATAL_FAILURE(StartWith(members_));
    }
    ASSERT_TRUE(glConfigExt.reflectionMapping);
    GetRefAPI()->LoadWorld("maps/room.bsp");
    GetRefAPI()->EndRegistration();
    ASSERT_NE(rendererGlobals.world, nullptr);
    // FacesOf makes GL calls from the test's own thread, so the render thread must have finished
    // its work before a test goes on.
    R_SyncRenderThread();
  }

  // The six faces of a probe's cube as the driver holds them.
  static Faces FacesOf(const cubemapProbe_t& probe) {
    // One buffer of 8 * 8 * 4 = 256 bytes for each face. glGetTexImage writes the whole level, so
    // the cube has to be exactly kProbeSize wide for the buffers to fit.
    Faces faces(6, std::vector<std::uint8_t>(std::size_t(kProbeSize * kProbeSize * 4)));
    EXPECT_EQ(probe.cubemap->width, kProbeSize);
    glBindTexture(GL_TEXTURE_CUBE_MAP, probe.cubemap->glTexture);
    for (int f = 0; f < 6; ++f) {
      // The six face targets are consecutive GL constants in the order +x, -x, +y, -y, +z, -z, so
      // f is also the index into kWallColours.
      glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    faces[std::size_t(f)].data());
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return faces;
  }

  // The result is a copy in probe order, so it can be compared after a restart has replaced the
  // cubes.
  static std::vector<Faces> AllFaces() {
    std::vector<Faces> all;
    for (int i = 0; i < rendererGlobals.numCubeProbes; ++i) {
      all.push_back(FacesOf(rendererGlobals.cubeProbes[i]));
    }
    return all;
  }

  std::string IndexText() const { return FsTest::ReadDiskFile(home_ / kIndex); }
  void WriteIndex(const std::string& text) const { FsTest::WriteFile(home_ / kIndex, text); }

  std::vector<FsTest::ZipMember> members_;
  // Collects log lines until Clear, so a test that loads twice clears it before the load whose
  // messages it checks.
  TestSupport::CaptureTarget capture;
};

// The parameter is false for the main thread and true for the render thread.
INSTANTIATE_TEST_SUITE_P(Threads, CubeProbeBuild, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(CubeProbeBuild, EachFaceShowsTheWallItsAxisPointsAt) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  EXPECT_TRUE(capture.Contains("Using cube probe grid size: 1 1 1"));
  EXPECT_TRUE(capture.Contains("...pre-rendering 2 cubemaps"));
  EXPECT_TRUE(capture.Contains("Cubemap probes pre-rendering time of 2 cubes"));
  EXPECT_TRUE(glConfigExt.reflectionCubeMapsBuilt);
  ASSERT_EQ(rendererGlobals.numCubeProbes, 2);
  // Probe 1 is the room's own and lies at its centre, within a unit of the origin.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(rendererGlobals.cubeProbes[1].origin[k], 0, 1);
  EXPECT_STREQ(rendererGlobals.cubeProbes[0].cubemap->name, "_autoCube0");
  EXPECT_STREQ(rendererGlobals.cubeProbes[1].cubemap->name, "_autoCube1");
  // The grid's single cell names probe 1, the first one that belongs to a place in the room.
  EXPECT_EQ(rendererGlobals.world->cubeProbeCells[0], 1u);

  const std::vector<Faces> all = AllFaces();
  for (std::size_t probe = 0; probe < all.size(); ++probe) {
    for (std::size_t face = 0; face < 6; ++face) {
      SCOPED_TRACE(testing::Message() << "probe " << probe << " face " << face);
      // Texels round the centre: the edges of a face meet the neighbouring walls.
      for (int y = 2; y < kProbeSize - 2; ++y) {
        for (int x = 2; x < kProbeSize - 2; ++x) {
          // Rows of kProbeSize texels with four bytes each: x = 3, y = 2 starts at byte (2 * 8 +
          // 3) * 4 = 76.
          const std::uint8_t* texel = &all[probe][face][std::size_t((y * kProbeSize + x) * 4)];
          const auto& want = kWallColours[face];
          ASSERT_NEAR(texel[0], want[0], 2) << x << "," << y;
          ASSERT_NEAR(texel[1], want[1], 2) << x << "," << y;
          ASSERT_NEAR(texel[2], want[2], 2) << x << "," << y;
          // Alpha is the brightest channel.
          ASSERT_EQ(texel[3], std::max({texel[0], texel[1], texel[2]}));
        }
      }
    }
  }
  // Always built (2): nothing stored.
  EXPECT_FALSE(std::filesystem::exists(home_ / kIndex));
  EXPECT_FALSE(capture.Contains("Loaded cubemap probe grid"));
}

// With the material system each face is rendered once more first, so that the culling of its
// view is the one the drawn frame uses: the faces are those the classic path renders.
TEST_P(CubeProbeBuild, TheMaterialSystemRendersTheSameFaces) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  // Read before the shutdown, because the cubes of this start do not outlast it.
  const std::vector<Faces> classic = AllFaces();
  GetRefAPI()->Shutdown(true);
  // Makes the next LoadRoom take the StartWith path, a full start, after the full shutdown above.
  // The cvar below is set while no renderer runs, so the new start sees it.
  started_ = false;
  Hunk_Clear();
  Cvar_Set("r_materialSystem", "1");
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  // Whether the system is in use is known only after a start, so the skip comes after loading.
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  EXPECT_TRUE(capture.Contains("Generating world materials"));
  EXPECT_FALSE(capture.Contains("The material system cannot draw this world"));
  const std::vector<Faces> drawn = AllFaces();
  ASSERT_EQ(drawn.size(), classic.size());
  for (std::size_t probe = 0; probe < drawn.size(); ++probe) {
    for (std::size_t face = 0; face < 6; ++face) {
      SCOPED_TRACE(testing::Message() << "probe " << probe << " face " << face);
      const auto image = [&](const std::vector<Faces>& faces) {
        return TestSupport::FromRGBA(faces[probe][face].data(), kProbeSize, kProbeSize);
      };
      EXPECT_TRUE(TestSupport::ImagesMatch(
          image(drawn), image(classic), {3, 0}, testing::TempDir(),
          "probe_materials_" + std::to_string(probe) + "_" + std::to_string(face)));
    }
  }
  // The capture is not cleared in this test, so this covers the classic start as well.
  EXPECT_FALSE(capture.Contains("OpenGL error"));
}

// What does not render probes, and the cache, are the same on either thread: their tests run on
// the main thread only.
using CubeProbeSettings = CubeProbeBuild;
// The alias is the same fixture class under a second suite name, which lets it be instantiated
// with other parameters than CubeProbeBuild.
INSTANTIATE_TEST_SUITE_P(Threads, CubeProbeSettings, ::testing::Values(false),
                         TestSupport::ThreadName);

// Graphics settings that rule static reflections out, no automatic build, or faces larger than
// the window they are read from: no probes.
TEST_P(CubeProbeSettings, NothingIsBuiltWithoutReflectionsOrWithFacesTooLarge) {
  Cvar_Set("r_normalMapping", "0");
  // Started directly, because LoadRoom asserts that reflection mapping is on.
  ASSERT_NO_FATAL_FAILURE(StartWith(members_));
  GetRefAPI()->LoadWorld("maps/room.bsp");
  GetRefAPI()->EndRegistration();
  EXPECT_TRUE(
      capture.Contains("Unable to build reflection cubemaps due to incorrect graphics settings"));
  EXPECT_EQ(rendererGlobals.numCubeProbes, 0);
  Cvar_Reset("r_normalMapping");

  Cvar_Set("r_autoBuildCubeMaps", "0");
  // Without this the message of the first part would still be there and fail the check below.
  capture.Clear();
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  EXPECT_FALSE(capture.Contains("Unable to build reflection cubemaps"));
  EXPECT_FALSE(capture.Contains("pre-rendering"));
  EXPECT_FALSE(glConfigExt.reflectionCubeMapsBuilt);

  Cvar_Set("r_autoBuildCubeMaps", "2");
  // A face is rendered in the window and read from there, so 512 cannot fit into 320x240. The
  // build is refused as a whole, leaving no probes.
  Cvar_Set("r_cubeProbeSize", "512");
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  EXPECT_TRUE(capture.Contains("Cube probe size exceeds the window size (512/320x240)"));
  EXPECT_FALSE(capture.Contains("pre-rendering"));
  EXPECT_EQ(rendererGlobals.numCubeProbes, 0);
}

// The same room with the cache in use: a load reads the index and its cubes if they fit the map
// and the settings, and otherwise renders the probes and saves them.
class CubeProbeCache : public CubeProbeBuild {
 protected:
  void SetUp() override {
    CubeProbeBuild::SetUp();
    // Has to follow the base SetUp, which sets 2.
    Cvar_Set("r_autoBuildCubeMaps", "1");
  }

  // These three tell from the log which way the last load went; they speak of everything captured
  // since the last Clear.
  bool Rebuilt() { return capture.Contains("...pre-rendering 2 cubemaps"); }
  bool Saved() { return capture.Contains(std::string("Saved cubemap probe grid ") + kIndex); }
  bool Loaded() {
    return capture.Contains(std::string("Loaded cubemap probe grid from ") + kIndex);
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, CubeProbeCache, ::testing::Values(false),
                         TestSupport::ThreadName);

TEST_P(CubeProbeCache, TheFirstLoadWritesItAndTheNextReadsTheSameFaces) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  EXPECT_TRUE(capture.Contains(std::string("No saved cubemap grid found for ") + kIndex));
  EXPECT_TRUE(Rebuilt());
  EXPECT_TRUE(Saved());
  const std::string index = IndexText();
  const std::string header = rendererGlobals.world->bspHeader;
  // Takes the first two lines: the inner find gives the end of line one, the outer one the end of
  // line two. They hold the version and the map's header, then probe size and spacing.
  EXPECT_EQ(index.substr(0, index.find('\n', index.find('\n') + 1) + 1),
            "0 " + header + "\n8 256\n");
  // Files count from the first stored probe: probe 0 is left out, so probe 1 is in 0.ktx and there
  // is no 1.ktx.
  EXPECT_TRUE(std::filesystem::exists(home_ / "reflectionCubemaps/room/0.ktx"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "reflectionCubemaps/room/1.ktx"));
  // No temporary file may be left beside the finished index.
  EXPECT_FALSE(std::filesystem::exists(home_ / (std::string(kIndex) + ".tmp")));
  const std::vector<Faces> built = AllFaces();

  // The first round restarts the renderer; the second runs the command on the world that round
  // loaded. Both must end in the cached state.
  for (const bool byCommand : {false, true}) {
    SCOPED_TRACE(byCommand ? "buildcubemaps" : "reload");
    capture.Clear();
    if (byCommand) {
      Cmd::ExecuteCommandLine("buildcubemaps", false);
    } else {
      ASSERT_NO_FATAL_FAILURE(LoadRoom());
    }
    EXPECT_TRUE(Loaded());
    EXPECT_FALSE(Rebuilt());
    EXPECT_FALSE(Saved());
    EXPECT_TRUE(glConfigExt.reflectionCubeMapsBuilt);
    ASSERT_EQ(rendererGlobals.numCubeProbes, 2);
    // Probe 0 is not stored: it keeps the white cube.
    EXPECT_EQ(rendererGlobals.cubeProbes[0].cubemap, rendererGlobals.whiteCubeImage);
    EXPECT_STREQ(rendererGlobals.cubeProbes[1].cubemap->name, "reflectionCubemaps/room/0");
    // Compared byte for byte: storing and loading must not change a texel.
    EXPECT_EQ(FacesOf(rendererGlobals.cubeProbes[1]), built[1]);
    EXPECT_EQ(rendererGlobals.world->cubeProbeCells[0], 1u);
  }
}

TEST_P(CubeProbeCache, ACacheThatDoesNotFitIsRebuiltWithItsNotice) {
  // One way to make a good cache unfit: change edits the files or a cvar after a good load, and
  // notice is the text the next load must log.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"version", [this] { WriteIndex("1" + IndexText().substr(1)); },
       "saved: version: 1, header: "},
      {"header",
       [this] {
         std::string text = IndexText();
         // Swaps the first line only; the text from its line break onwards stays, so the header is
         // the sole mismatch.
         WriteIndex("0 1 2 3 4 5" + text.substr(text.find('\n')));
       },
       "saved: version: 0, header: 1 2 3 4 5)"},
      {"size", [] { Cvar_Set("r_cubeProbeSize", "4"); },
       "(current: size: 4, spacing: 256; saved: size: 8, spacing: 256)"},
      {"spacing", [] { Cvar_Set("r_cubeProbeSpacing", "128"); },
       "(current: size: 8, spacing: 128; saved: size: 8, spacing: 256)"},
      {"cut short",
       [this] {
         const std::string text = IndexText();
         WriteIndex(text.substr(0, text.size() - 2));
       },
       "ends before line 5"},
      {"cell past the probes",
       [this] {
         const std::string text = IndexText();
         // Replaces the cell's digit by 7, while the index stores just one probe.
         WriteIndex(text.substr(0, text.size() - 2) + "7\n");
       },
       "gives cell 0 probe 7 of 1"},
      {"cube missing", [this] { std::filesystem::remove(home_ / "reflectionCubemaps/room/0.ktx"); },
       "Failed to load cubemap reflectionCubemaps/room/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the size and spacing cases. The load that follows then leaves a fitting cache,
    // rebuilding it if the previous case left one of another size, so each case starts from the
    // same state.
    Cvar_Set("r_cubeProbeSize", std::to_string(kProbeSize).c_str());
    Cvar_Set("r_cubeProbeSpacing", "256");
    ASSERT_NO_FATAL_FAILURE(LoadRoom());
    ASSERT_TRUE(std::filesystem::exists(home_ / kIndex));
    c.change();
    capture.Clear();
    ASSERT_NO_FATAL_FAILURE(LoadRoom());
    EXPECT_TRUE(capture.Contains(c.notice)) << testing::PrintToString(capture.Lines());
    EXPECT_FALSE(Loaded());
    EXPECT_TRUE(Rebuilt());
    EXPECT_TRUE(Saved());
    ASSERT_EQ(rendererGlobals.numCubeProbes, 2);
    // A rendered cube has an _autoCube name, a loaded one the name of its file, so this confirms
    // the source apart from the log.
    EXPECT_STREQ(rendererGlobals.cubeProbes[1].cubemap->name, "_autoCube1");
  }
}

TEST_P(CubeProbeCache, AlwaysBuildingNeitherReadsNorWrites) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  // The first load, still with setting 1, writes the cache; an unchanged time at the end shows
  // that the second load left the index alone.
  const auto written = std::filesystem::last_write_time(home_ / kIndex);
  Cvar_Set("r_autoBuildCubeMaps", "2");
  capture.Clear();
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  EXPECT_TRUE(Rebuilt());
  EXPECT_FALSE(Loaded());
  EXPECT_FALSE(Saved());
  EXPECT_FALSE(capture.Contains("No saved cubemap grid"));
  EXPECT_EQ(std::filesystem::last_write_time(home_ / kIndex), written);
}

}  // namespace
