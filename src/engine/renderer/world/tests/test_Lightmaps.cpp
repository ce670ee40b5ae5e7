// The world's lightmaps, deluxe maps and light grid images through the image stand-in: from the
// lump, from a package's image and RGBE files in the map's directory, with the colour shift of
// overbright clamping on lightmaps, vertex colours and grid samples; and the fog shaders' colours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/bsp/BspFormat.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/Lightmaps.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldTestSupport.h"
#include "engine/server/cm/tests/CmTestSupport.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using WorldTest::StandInImages;
using Kind = WorldImageKind;

// The names come in the order in which the images were created, so comparing them also checks the
// loading order.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& image : StandInImages()) names.push_back(image.name);
  return names;
}

// An RGBE file of w x h texels, every one the colour given.
std::string Rgbe(int w, int h, float r, float g, float b) {
  // The number after -Y is the width here and the one after +X the height. The empty line ends the
  // header's first part, and the texels follow as three raw 4-byte floats each, not as run length
  // coded bytes.
  std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(w) + " +X " +
                     std::to_string(h) + "\n";
  for (int i = 0; i < w * h; ++i) {
    for (float c : {r, g, b}) file.append(reinterpret_cast<const char*>(&c), 4);
  }
  return file;
}

class Lightmaps : public FsTest::FilesystemTest {
 protected:
  // Light mode 3 is the one that makes the loader look for lightmaps. The world's name without its
  // extension, maps/lit, is the directory searched for external files.
  void SetUp() override {
    FilesystemTest::SetUp();
    WorldTest::StartRenderer();
    rendererGlobals.lightMode = 3;
    std::snprintf(world.name, sizeof(world.name), "maps/lit.bsp");
  }

  // The package has to be on disk before Initialize, which precedes loading it by name. A failed
  // ASSERT here leaves only this helper, not the test that called it.
  void LoadPackage(const std::vector<FsTest::ZipMember>& members) {
    FsTest::WriteZip(HomePak("lit_1.0.cvk"), members);
    Initialize();
    std::error_code err;
    Load("lit", err);
    ASSERT_FALSE(err) << err.message();
  }

  world_t world{};
};

TEST(LightmapNames, CompareWithoutCaseAndWithEverySeparatorAsSlash) {
  // A name that is the beginning of another sorts first. Names equal apart from case or separator
  // are not less in either direction, as sorting requires.
  struct Case {
    const char *a, *b;
    bool less;
  } cases[] = {
      {"LM_0001.tga", "lm_0002.tga", true},
      {"lm_0002.tga", "LM_0001.tga", false},
      {"lm", "lm_0000", true},
      {"lm_0000", "lm", false},
      {"a:b", "a/c", true},
      {"a\\b", "a/b", false},
      {"same", "SAME", false},
      {"a_", "A`", true},
  };
  for (const Case& c : cases) EXPECT_EQ(LightmapNameLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

TEST_F(Lightmaps, OnlyTheFirstExtensionWithFilesCountsAndSubdirectoriesAreLeftOut) {
  LoadPackage({{"maps/lit/lm_0001.png", "x"},
               {"maps/lit/LM_0000.PNG", "x"},
               {"maps/lit/lm_0002.jpg", "x"},
               {"maps/lit/sub/lm_0003.png", "x"},
               {"maps/lit/notes.txt", "x"}});
  // The .jpg is left out because .png files were found first. Extensions match in either case, and
  // the names come back sorted without case, in their own spelling and without the directory.
  EXPECT_EQ(R_GetLightmapFiles("maps/lit"),
            (std::vector<std::string>{"LM_0000.PNG", "lm_0001.png"}));
  EXPECT_TRUE(R_GetLightmapFiles("maps/none").empty());
}

TEST_F(Lightmaps, ExternalFilesAlternateWithDeluxeMapsWhenTheMapHasThem) {
  LoadPackage({{"maps/lit/lm_0000.tga", "x"},
               {"maps/lit/lm_0001.tga", "x"},
               {"maps/lit/lm_0002.tga", "x"}});
  for (bool deluxe : {false, true}) {
    SCOPED_TRACE(deluxe);
    // The image list outlives a load, so the second pass would otherwise see six names.
    StandInImages().clear();
    rendererGlobals.worldDeluxeMapping = deluxe;
    // The empty lump is what sends the loader to the files in the map's directory.
    R_LoadLightmaps(world, "", WorldTest::kSettings);
    EXPECT_TRUE(rendererGlobals.worldLightMapping);
    EXPECT_EQ(Names(), (std::vector<std::string>{"maps/lit/lm_0000.tga", "maps/lit/lm_0001.tga",
                                                 "maps/lit/lm_0002.tga"}));
    ASSERT_EQ(StandInImages().size(), 3u);
    EXPECT_EQ(StandInImages()[1].kind, deluxe ? Kind::FileDeluxeMap : Kind::FileLightmap);
    // Files 0 and 2 are lightmaps and file 1 the deluxe map between them, so an odd number of
    // files leaves the last lightmap without one. The second pass expecting 2, not 5, also shows
    // that a load starts its lists afresh.
    EXPECT_EQ(rendererGlobals.lightmaps.size(), deluxe ? 2u : 3u);
    EXPECT_EQ(rendererGlobals.deluxemaps.size(), deluxe ? 1u : 0u);
  }
}

TEST_F(Lightmaps, NoFilesTurnLightmappingOffWithAWarning) {
  LoadPackage({{"maps/lit/readme.txt", "x"}});
  rendererGlobals.worldDeluxeMapping = true;
  // Image files and RGBE files are searched for separately, and both searches must end in the same
  // way when they find nothing.
  for (bool hdr : {false, true}) {
    capture_.Clear();
    rendererGlobals.worldHDR = hdr;
    R_LoadLightmaps(world, "", WorldTest::kSettings);
    EXPECT_TRUE(FsTest::Logged(capture_, "no lightmap files found"));
    EXPECT_FALSE(rendererGlobals.worldLightMapping);
    EXPECT_FALSE(rendererGlobals.worldDeluxeMapping);
    EXPECT_TRUE(StandInImages().empty());
  }
}

TEST_F(Lightmaps, RgbeFilesBecomeImagesOfTheirSizeWithImageFilesAsDeluxeMaps) {
  LoadPackage({{"maps/lit/lm_0001.hdr", Rgbe(2, 3, 510, 255, 0)},
               {"maps/lit/LM_0000.HDR", Rgbe(1, 1, 10.7f, 20, 30)},
               {"maps/lit/lm_0000.png", "x"}});
  rendererGlobals.worldHDR = true;
  rendererGlobals.worldDeluxeMapping = true;
  R_LoadLightmaps(world, "", WorldTest::kSettings);
  // The RGBE lightmaps are created first, sorted without case, and the deluxe maps from the image
  // files after them.
  EXPECT_EQ(Names(), (std::vector<std::string>{"maps/lit/LM_0000.HDR", "maps/lit/lm_0001.hdr",
                                               "maps/lit/lm_0000.png"}));
  ASSERT_EQ(StandInImages().size(), 3u);
  const auto& first = StandInImages()[0];
  EXPECT_EQ(first.kind, Kind::RgbeLightmap);
  // The brightest channel, 30, is below 255, so nothing is scaled and 10.7 is simply cut to 10.
  EXPECT_EQ(first.rgba, (std::vector<std::uint8_t>{10, 20, 30, 255}));
  // The number after "Y" is the width; the brightest channel is scaled down to 255.
  const auto& second = StandInImages()[1];
  EXPECT_EQ(second.width, 2);
  EXPECT_EQ(second.height, 3);
  // The brightest channel is 510, so the texel is multiplied by 255 / 510: 510 becomes 255, and
  // 255 becomes 127.5, cut to 127.
  EXPECT_EQ(std::vector<std::uint8_t>(second.rgba.begin(), second.rgba.begin() + 4),
            (std::vector<std::uint8_t>{255, 127, 0, 255}));
  EXPECT_EQ(StandInImages()[2].kind, Kind::RgbeDeluxeMap);
  EXPECT_EQ(rendererGlobals.lightmaps.size(), 2u);
  EXPECT_EQ(rendererGlobals.deluxemaps.size(), 1u);
}

TEST_F(Lightmaps, ABrokenRgbeFileDrops) {
  // The first file lacks the format line. The second is cut at 60 bytes: its header takes 45,
  // leaving 15 of the 48 bytes that 2 x 2 texels need. The third asks for a negative width.
  struct Case {
    std::string file, message;
  } cases[] = {
      {"-Y 1 +X 1\n", "RGBE image 'maps/lit/lm.hdr' has no format"},
      {Rgbe(2, 2, 1, 1, 1).substr(0, 60), "has an invalid image size"},
      {"FORMAT=32-bit_rle_rgbe\n-Y -4 +X 2\n", "has an invalid image size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case writes its package under the same name, so the one loaded before is released
    // first.
    FS::PakPath::UnloadAll();
    LoadPackage({{"maps/lit/lm.hdr", c.file}});
    rendererGlobals.worldHDR = true;
    try {
      R_LoadLightmaps(world, "", WorldTest::kSettings);
      // Reached only if the load did not throw, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const Bsp::MapError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST_F(Lightmaps, InternalPagesAreShiftedWithOverbrightClampingAndSplitWithDeluxeMapping) {
  std::string lump(2 * Bsp::kLightmapSize, '\0');
  const char texel[3] = {100, 50, 10};
  std::memcpy(lump.data(), texel, 3);
  // The first byte of page 1. It tells the second image apart and shows whether that page was
  // shifted.
  lump[Bsp::kLightmapSize] = 7;
  struct Case {
    bool clamp, deluxe;
    std::vector<std::string> names;
    std::vector<std::uint8_t> first;
    int second;  // the second page's first byte
  } cases[] = {
      {false, false, {"_internalLightMap0", "_internalLightMap1"}, {100, 50, 10, 255}, 7},
      {true, false, {"_internalLightMap0", "_internalLightMap1"}, {200, 100, 20, 255}, 14},
      // A deluxe page keeps its bytes: directions are never shifted.
      {true, true, {"_internalLightMap0", "_internalDeluxeMap0"}, {200, 100, 20, 255}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    StandInImages().clear();
    rendererGlobals.overbrightClamping = c.clamp;
    // One bit doubles the bytes, 100 to 200 and 7 to 14, but only while clamping is on. The first
    // case has the same bit set and keeps its values.
    rendererGlobals.mapOverBrightBits = 1;
    rendererGlobals.worldDeluxeMapping = c.deluxe;
    R_LoadLightmaps(world, lump, WorldTest::kSettings);
    ASSERT_EQ(Names(), c.names);
    EXPECT_EQ(StandInImages()[0].width, 128);
    EXPECT_EQ(std::vector<std::uint8_t>(StandInImages()[0].rgba.begin(),
                                        StandInImages()[0].rgba.begin() + 4),
              c.first);
    EXPECT_EQ(StandInImages()[1].rgba[0], c.second);
    EXPECT_EQ(rendererGlobals.deluxemaps.size(), c.deluxe ? 1u : 0u);
  }
}

// The map writer's lit maps with their lightmap files in a package, as a server would send them.
TEST_F(Lightmaps, TheMapWritersExternalLightmapsLoad) {
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.lights = {{{-128, 0, 64}, 200, {1, 0.5f, 0.25f}}};
  map.deluxeMaps = true;
  for (auto files : {MapWriter::LightmapFiles::Tga, MapWriter::LightmapFiles::Rgbe}) {
    const bool rgbe = files == MapWriter::LightmapFiles::Rgbe;
    SCOPED_TRACE(rgbe);
    map.lightmapFiles = files;
    // Returns the map together with its lightmap files, whose names are relative to the map's
    // directory; the prefix is added when they are packed.
    const MapWriter::WrittenMap written = MapWriter::WriteMap(map);
    std::vector<FsTest::ZipMember> members;
    for (const auto& [name, bytes] : written.files) members.push_back({"maps/lit/" + name, bytes});
    FS::PakPath::UnloadAll();
    LoadPackage(members);
    // The restart drops the images and settings of the previous format, so the first image checked
    // below belongs to this load. It also means that the light mode has to be set again.
    WorldTest::StartRenderer();
    rendererGlobals.lightMode = 3;
    R_LoadWorldFromBytes(world, "maps/lit.bsp", written.bsp, "", WorldTest::kSettings, nullptr);
    EXPECT_TRUE(rendererGlobals.worldLightMapping);
    // The test sets neither this flag nor worldHDR; both come from loading the map that was
    // written.
    EXPECT_TRUE(rendererGlobals.worldDeluxeMapping);
    EXPECT_EQ(rendererGlobals.worldHDR, rgbe);
    ASSERT_FALSE(rendererGlobals.lightmaps.empty());
    EXPECT_EQ(rendererGlobals.lightmaps.size(), rendererGlobals.deluxemaps.size());
    EXPECT_EQ(StandInImages()[0].kind, rgbe ? Kind::RgbeLightmap : Kind::FileLightmap);
    // An image file is recorded by name without being decoded, so its width stays 0. RGBE files
    // are decoded by the loader and arrive with their real size.
    EXPECT_EQ(StandInImages()[0].width, rgbe ? 128 : 0);
  }
}

TEST_F(Lightmaps, WithoutLightmapModeOrPrecomputedLightingNothingLoads) {
  const std::string lump(Bsp::kLightmapSize, '\1');
  rendererGlobals.lightMode = 2;
  R_LoadLightmaps(world, lump, WorldTest::kSettings);
  EXPECT_FALSE(rendererGlobals.worldLightMapping);
  // Back to the mode that loads lightmaps, so that in the second load it is the setting alone that
  // stops it. The lump holds a full page in both.
  rendererGlobals.lightMode = 3;
  WorldLoadSettings off = WorldTest::kSettings;
  off.precomputedLighting = false;
  R_LoadLightmaps(world, lump, off);
  EXPECT_FALSE(rendererGlobals.worldLightMapping);
  EXPECT_TRUE(StandInImages().empty());
}

class WorldImages : public WorldTest::WorldLoad {};

// The map writer's grid: ambient 64 and directed 160 on every channel.
TEST_F(WorldImages, TheGridsImagesAndTheColourShiftOfGridAndVertices) {
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  std::string bsp = MapWriter::WriteBsp(map);
  const std::size_t verts = CmTest::LumpOffset(bsp, Bsp::LUMP_DRAWVERTS);
  const int numVerts = CmTest::LumpLength(bsp, Bsp::LUMP_DRAWVERTS) / Bsp::kDrawVertSize;
  // Every vertex gets the same colour in the file's bytes, so the faces can be checked below
  // without knowing which vertices they use.
  for (int v = 0; v < numVerts; ++v) {
    const char colour[4] = {100, 50, 10, char(255)};
    std::memcpy(bsp.data() + verts + std::size_t(v) * Bsp::kDrawVertSize + Bsp::kDrawVertColor,
                colour, 4);
  }
  for (bool clamp : {false, true}) {
    SCOPED_TRACE(clamp);
    SetUp();
    rendererGlobals.lightMode = 3;
    // This text replaces the map's entities, so both keys take effect before grid and vertices are
    // read.
    const std::string ent =
        std::string("{\n\"classname\" \"worldspawn\"\n\"mapOverBrightBits\" \"1\"\n") +
        "\"overbrightClamping\" \"" + (clamp ? "1" : "0") + "\"\n}\n";
    ASSERT_EQ(Refusal(bsp, ent), "");
    // Unshifted, the mean of 64 and 160 is 112. Shifted by one bit they become 128 and 320, the
    // latter limited to 255, and their mean of 191.5 rounds to 192.
    EXPECT_EQ(world.lightGridData1[0], clamp ? 192 : 112);
    std::vector<std::string> grid;
    for (const auto& image : StandInImages()) {
      if (image.kind != Kind::LightGrid) continue;
      grid.push_back(image.name);
      EXPECT_EQ(image.width, world.lightGridBounds[0]);
      EXPECT_EQ(image.depth, world.lightGridBounds[2]);
      // Each of the two images holds four bytes for every grid point.
      EXPECT_EQ(image.rgba.size(), std::size_t(world.numLightGridPoints) * 4);
    }
    EXPECT_EQ(grid, (std::vector<std::string>{"<lightGrid1>", "<lightGrid2>"}));
    EXPECT_NE(rendererGlobals.lightGrid1Image, nullptr);
    int faces = 0;
    for (int i = 0; i < world.numSurfaces; ++i) {
      if (*world.surfaces[i].data != SF_FACE) continue;
      const auto& face = *reinterpret_cast<const srfTriangles_t*>(world.surfaces[i].data);
      for (int v = 0; v < face.numVerts; ++v) {
        EXPECT_EQ(face.verts[v].color[0], clamp ? 200 : 100);
        EXPECT_EQ(face.verts[v].color[2], clamp ? 20 : 10);
      }
      ++faces;
    }
    // The colour checks mean nothing if the map gave no faces.
    EXPECT_GT(faces, 0);
  }
}

TEST_F(WorldImages, WithoutPrecomputedLightingOrThreeDTexturesTheGridIsTheDefault) {
  const std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  WorldLoadSettings settings = WorldTest::kSettings;
  settings.precomputedLighting = false;
  ASSERT_EQ(Refusal(bsp, "", settings), "");
  EXPECT_EQ(world.numLightGridPoints, 1);
  // The default grid still gets both of its images. The second is the direction, where 128, 128,
  // 255 points straight up.
  ASSERT_EQ(StandInImages().size(), 2u);
  EXPECT_EQ(StandInImages()[0].kind, Kind::DefaultLightGrid);
  EXPECT_EQ(StandInImages()[1].rgba, (std::vector<std::uint8_t>{128, 128, 255, 0}));

  SetUp();
  TestSupport::CaptureTarget log;
  const bool suppressing = Log::Suppression().enabled;
  Log::Suppression().enabled = false;
  settings = WorldTest::kSettings;
  // Without 3D textures no images are made and the image pointer stays null, but the world keeps a
  // grid of one point for lookups outside the shaders.
  settings.texture3D = false;
  ASSERT_EQ(Refusal(bsp, "", settings), "");
  Log::Suppression().enabled = suppressing;
  EXPECT_TRUE(log.Contains("Grid lighting disabled because of missing 3D texture support."));
  EXPECT_TRUE(log.Contains("Grid deluxe mapping disabled"));
  EXPECT_TRUE(StandInImages().empty());
  EXPECT_EQ(rendererGlobals.lightGrid1Image, nullptr);
  EXPECT_EQ(world.numLightGridPoints, 1);
}

// Deluxe maps sit between the lightmaps in the file's numbering: above 1 it is halved.
TEST_F(WorldImages, LightmapNumbersOfFacesAndPatches) {
  std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  const int count = CmTest::LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize;
  const auto field = [&](int i, int offset) {
    return CmTest::FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, i, offset);
  };
  // Surfaces alternate between 4 and 1, so that both sides of the halving rule are met: with
  // deluxe mapping 4 / 2 = 2, while 1 stays 1.
  for (int i = 0; i < count; ++i)
    CmTest::PutInt(bsp, field(i, Bsp::kSurfaceLightmapNum), i % 2 ? 1 : 4);
  struct Case {
    int lightMode;
    const char* ent;
    int four, one;  // what 4 and 1 become
  } cases[] = {
      {3, "", 4, 1},
      {3, "{\n\"classname\" \"worldspawn\"\n\"deluxeMapping\" \"1\"\n}\n", 2, 1},
      {1, "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ent);
    SetUp();
    rendererGlobals.lightMode = c.lightMode;
    ASSERT_EQ(Refusal(bsp, c.ent), "");
    int lit = 0;
    for (int i = 0; i < count; ++i) {
      const int type = CmTest::GetInt(bsp, field(i, Bsp::kSurfaceType));
      // Surface types other than faces and patches get -1 whatever number the file gives them.
      if (type != Bsp::MST_PLANAR && type != Bsp::MST_PATCH) {
        EXPECT_EQ(world.surfaces[i].lightmapNum, -1);
        continue;
      }
      EXPECT_EQ(world.surfaces[i].lightmapNum, i % 2 ? c.one : c.four) << i;
      ++lit;
    }
    // More than one lit surface is needed for both numbers to have a chance of being checked.
    EXPECT_GT(lit, 1);
  }
}

TEST_F(WorldImages, FogsTakeTheirShadersColourAndDepth) {
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.fogs = {{{{16, -96, 0}, {128, 96, 64}}}, {{{0, 0, 0}, {8, 8, 8}}}};
  WorldLoadSettings settings = WorldTest::kSettings;
  // Takes the place of the shader lookup and gives both fogs the same values. Returning true says
  // that the shader has fog parameters.
  settings.fogParms = [](const char*, float colour[3], float* depth) {
    colour[0] = 0.5f;
    colour[1] = 0.25f;
    colour[2] = 0.125f;
    *depth = 4;
    return true;
  };
  ASSERT_EQ(Refusal(MapWriter::WriteBsp(map), "", settings), "");
  // The map has two fogs, but the count is 3: entry 0 is not one of the map's, so the loop starts
  // at 1.
  ASSERT_EQ(world.numFogs, 3);
  for (int f = 1; f < 3; ++f) {
    EXPECT_FLOAT_EQ(world.fogs[f].color[0], 0.5f);
    // The callback fills three channels; the fourth is set to 1 by the load.
    EXPECT_FLOAT_EQ(world.fogs[f].color[3], 1);
    EXPECT_FLOAT_EQ(world.fogs[f].fogDepthForOpaque, 4);
    // One over eight times the depth: 0.125 / 4 = 0.03125.
    EXPECT_FLOAT_EQ(world.fogs[f].tcScale, 0.125f / 4);
  }
}

}  // namespace
