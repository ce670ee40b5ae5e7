#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/bsp/MapError.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/MapLoader.h"
#include "engine/server/cm/tests/CmTestSupport.h"
#include "tests/ToolRuns.h"

namespace {

using namespace CmTest;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string DescriptionError(const std::string& text) {
  try {
    MapWriter::WriteBsp(MapWriter::ParseDescription(text));
  } catch (const MapWriter::DescriptionError& error) {
    return error.what();
  }
  return "";
}

const std::string kExample =
    std::string(CORVEX_SOURCE_DIR) + "/tools/mapwriter/examples/two_rooms.map";

TEST(MapWriter, ParsesTheExample) {
  const MapWriter::MapDescription map = MapWriter::ParseDescription(ReadFile(kExample));
  EXPECT_EQ(map.version, 46);
  ASSERT_EQ(map.rooms.size(), 3u);
  EXPECT_EQ(map.rooms[2].area, 1);
  EXPECT_FLOAT_EQ(map.rooms[0].box.mins[0], -272);
  ASSERT_EQ(map.doors.size(), 1u);
  ASSERT_EQ(map.patches.size(), 1u);
  EXPECT_EQ(map.patches[0].points.size(), 9u);
  ASSERT_EQ(map.soups.size(), 1u);
  EXPECT_EQ(map.soups[0].indexes, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(map.worldspawn.size(), 2u);
  EXPECT_EQ(map.worldspawn[1].second, "Two rooms and a door");
  EXPECT_TRUE(map.visibility);
}

TEST(MapWriter, RefusesBrokenDescriptions) {
  const std::string room = "room 0 0 0 64 64 64\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {room + "rom 1 2 3\n", "line 2: unknown statement 'rom'"},
      {"room 0 0 0 64 64 x\n", "line 1: 'x' is not a number"},
      {"room 0 0 0 64 64\n", "line 1: the statement ends too soon"},
      {room + "room 0 0 0 64 64 64 zone 1\n", "line 2: expected 'area'"},
      {room + "soup 0 0 0 1 1 1\n", "line 2: a soup needs three points per triangle"},
      {room + "novis extra\n", "line 2: unexpected 'extra'"},
      {"", "a map needs at least one room"},
      {room + "room 32 32 32 96 96 96\n", "rooms and doors must not overlap"},
      {room + "door 64 0 0 80 16 16\n", "a door must touch exactly two rooms"},
      {room + "room 0 0 0 64 0 64\n", "a room has no volume"},
      {room + "room 64 0 0 128 64 64 area 256\n", "room areas are 0 to 255"},
      {room + "version 45\n", "version must be 46 or 47"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescriptionError(c.text), c.error) << c.text;
  }
  MapWriter::MapDescription even = TwoAreaMap();
  even.patches[0].width = 2;
  EXPECT_THROW(MapWriter::WriteBsp(even), MapWriter::DescriptionError);
}

TEST(MapWriter, WritesTheLumpsTheRendererReads) {
  MapWriter::MapDescription map = TwoAreaMap();
  map.fogs = {{{{-272, -128, 0}, {-16, 128, 32}}}};
  const std::string bsp = BspBytes(map);
  EXPECT_EQ(bsp.compare(0, 4, "IBSP"), 0);

  // Light grid over the world model's bounds (-288..528, -144..144, -16..144) in cells of
  // 64 x 64 x 128: 13 x 5 x 2 points.
  EXPECT_EQ(LumpLength(bsp, Bsp::LUMP_LIGHTGRID), 13 * 5 * 2 * Bsp::kLightGridPointSize);
  EXPECT_EQ(LumpLength(bsp, Bsp::LUMP_LIGHTMAPS), 2 * Bsp::kLightmapSize);

  ASSERT_EQ(LumpLength(bsp, Bsp::LUMP_FOGS), Bsp::kFogSize);
  const int fogBrush = GetInt(bsp, LumpOffset(bsp, Bsp::LUMP_FOGS) + 64);
  ASSERT_GE(fogBrush, 0);
  ASSERT_LT(fogBrush, LumpLength(bsp, Bsp::LUMP_BRUSHES) / Bsp::kBrushSize);
  EXPECT_EQ(GetInt(bsp, LumpOffset(bsp, Bsp::LUMP_FOGS) + 68), -1);

  // Every surface's vertices and indexes lie inside their lumps.
  const int verts = LumpLength(bsp, Bsp::LUMP_DRAWVERTS) / Bsp::kDrawVertSize;
  const int indexes = LumpLength(bsp, Bsp::LUMP_DRAWINDEXES) / Bsp::kDrawIndexSize;
  const int surfaces = LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize;
  int planar = 0;
  for (int s = 0; s < surfaces; s++) {
    auto field = [&](int offset) {
      return GetInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, s, offset));
    };
    const int firstVert = field(Bsp::kSurfaceFirstVert);
    const int numVerts = field(Bsp::kSurfaceNumVerts);
    EXPECT_LE(firstVert + numVerts, verts);
    EXPECT_LE(field(Bsp::kSurfaceFirstIndex) + field(Bsp::kSurfaceNumIndexes), indexes);
    for (int i = 0; i < field(Bsp::kSurfaceNumIndexes); i++) {
      const int index = GetInt(
          bsp, LumpOffset(bsp, Bsp::LUMP_DRAWINDEXES) + 4 * (field(Bsp::kSurfaceFirstIndex) + i));
      EXPECT_LT(index, numVerts);
    }
    planar += field(Bsp::kSurfaceType) == Bsp::MST_PLANAR;
  }
  EXPECT_EQ(planar, 6 * 4);  // three rooms and the door

  EXPECT_EQ(Refusal(bsp), "");
}

TEST(MapWriter, ToolWritesALoadableMap) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvex-mapwriter-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string out = pattern + "/two_rooms.bsp";
  const std::string tool = ToolRuns::Tool("mapwriter");

  ASSERT_EQ(ToolRuns::ExitCode(tool + kExample + " " + out), 0);
  const std::string bsp = ReadFile(out);
  CM::LoadMapFromBytes("two_rooms", bsp, "");
  EXPECT_TRUE(cm.perPolyCollision);
  EXPECT_EQ(cm.numAreas, 2);
  CM_ClearMap();

  ToolRuns::ExpectRefused(tool, pattern, "room 0 0 0 1 1\n", "bsp");
  std::filesystem::remove_all(pattern);
}

}  // namespace
