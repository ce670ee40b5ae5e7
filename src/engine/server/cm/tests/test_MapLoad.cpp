/*
 * Checks what a load leaves in the global cm, and which maps it refuses with which message. Most
 * tests generate the two-area map, change its description or its bytes, and pass it to the loader
 * core through Load or Refusal. They then read the counts, surfaces and entity text in cm
 * directly. Cvars that affect loading are set before the load and put back after it, since
 * clearing the map does not reset them.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/server/cm/CMSettings.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/PatchCollide.h"
#include "engine/server/cm/tests/CmTestSupport.h"

namespace {

using namespace CmTest;

class MapLoad : public LoadedMap {};

TEST_F(MapLoad, GeneratedMapLoadsEveryPart) {
  for (int version : {Bsp::kVersionT3, Bsp::kVersionRV}) {
    SCOPED_TRACE(version);
    MapWriter::MapDescription map = TwoAreaMap();
    map.version = version;
    Load(BspBytes(map));

    EXPECT_EQ(cm.numShaders, 5);
    EXPECT_GT(cm.numNodes, 0);
    EXPECT_EQ(cm.numClusters, 4);
    EXPECT_EQ(cm.numAreas, 2);
    EXPECT_TRUE(cm.vised);
    // Four clusters need only four bits, but the file pads each row to 8 bytes.
    EXPECT_EQ(cm.clusterBytes, 8);
    ASSERT_EQ(cm.numSubModels, 2);  // the world and the door

    // The door's submodel lists its own brush and its six faces.
    const cmodel_t& door = cm.cmodels[1];
    // Submodel bounds are spread by one unit on each side: the door runs from x = -16 and up to z
    // = 96, which gives -17 and 97. The brush bounds below are not spread.
    EXPECT_FLOAT_EQ(door.mins[0], -17);
    EXPECT_FLOAT_EQ(door.maxs[2], 97);
    ASSERT_EQ(door.leaf.numLeafBrushes, 1);
    EXPECT_EQ(door.leaf.firstLeafBrush[0], cm.numBrushes - 1);
    EXPECT_EQ(door.leaf.numLeafSurfaces, 6);
    const cbrush_t& slab = cm.brushes[door.leaf.firstLeafBrush[0]];
    EXPECT_EQ(slab.contents, Bsp::CONTENTS_SOLID);
    EXPECT_FLOAT_EQ(slab.bounds[0][0], -16);
    EXPECT_FLOAT_EQ(slab.bounds[1][1], 32);

    // The box brush after the file's brushes.
    const cbrush_t& box = cm.brushes[cm.numBrushes];
    EXPECT_EQ(box.contents, 0x2000000);
    EXPECT_EQ(box.numsides, 6);
    // The box lives just past the counted entries of the brush, side and leaf brush arrays, so
    // these arrays need room beyond their counts.
    EXPECT_EQ(box.sides, cm.brushsides + cm.numBrushSides);
    EXPECT_EQ(cm.leafbrushes[cm.numLeafBrushes], cm.numBrushes);
    for (int i = 0; i < 6; i++) {
      const plane_t& plane = *box.sides[i].plane;
      // Sides come in pairs per axis, positive first. Side 3 has i / 2 = 1 and is odd, so its
      // normal is -1 along y and its type is 3 + 1 = 4.
      EXPECT_EQ(plane.normal[i / 2], i % 2 ? -1 : 1);
      EXPECT_EQ(plane.type, i % 2 ? 3 + i / 2 : i / 2);
    }

    // Only the patch collides: the map does not ask for triangle soups.
    int patches = 0;
    for (int i = 0; i < cm.numSurfaces; i++) {
      if (!cm.surfaces[i]) continue;
      EXPECT_EQ(cm.surfaces[i]->type, Bsp::MST_PATCH);
      EXPECT_GT(cm.surfaces[i]->pc->numFacets, 1);
      patches++;
    }
    EXPECT_EQ(patches, 1);
    EXPECT_FALSE(cm.perPolyCollision);
    EXPECT_EQ(std::string(cm.entityString, 1), "{");
    // The count leaves out the terminating zero.
    EXPECT_EQ(cm.numEntityChars, static_cast<int>(std::strlen(cm.entityString)));
    CM_ClearMap();
  }
}

TEST_F(MapLoad, WrongVersionIsRefused) {
  std::string bsp = BspBytes(TwoAreaMap());
  PutInt(bsp, 4, 45);
  EXPECT_EQ(Refusal(bsp),
            "CM_LoadMap: test has wrong version number (45 should be 47 for RV or 46 for T3)");
}

TEST_F(MapLoad, EntityFileReplacesTheLump) {
  const std::string bsp = BspBytes(TwoAreaMap());
  Load(bsp);
  EXPECT_NE(std::string(cm.entityString).find("info_player_start"), std::string::npos);

  const std::string ent = "{\n\"classname\" \"worldspawn\"\n\"perPolyCollision\" \"1\"\n}\n";
  // Loads over the map already in place, without clearing it first; nothing of the old entity text
  // may remain.
  Load(bsp, ent);
  EXPECT_EQ(std::string(cm.entityString), ent);
  EXPECT_EQ(cm.numEntityChars, static_cast<int>(ent.size()));
  EXPECT_TRUE(cm.perPolyCollision);
}

TEST_F(MapLoad, PerPolyCollisionIsPerMap) {
  MapWriter::MapDescription map = TwoAreaMap();
  // The key is matched without regard to case.
  map.worldspawn = {{"PERPOLYCOLLISION", "1"}};
  Load(BspBytes(map));
  ASSERT_TRUE(cm.perPolyCollision);
  int soups = 0;
  for (int i = 0; i < cm.numSurfaces; i++) {
    if (cm.surfaces[i] && cm.surfaces[i]->type == Bsp::MST_TRIANGLE_SOUP) {
      soups++;
      // The ramp is a quad of two triangles, 0 1 2 and 0 2 3, and each gives one facet.
      EXPECT_EQ(cm.surfaces[i]->pc->numFacets, 2);
    }
  }
  EXPECT_EQ(soups, 1);

  // A map without the key must not inherit the setting from the map before it.
  Load(BspBytes(TwoAreaMap()));
  EXPECT_FALSE(cm.perPolyCollision);
  for (int i = 0; i < cm.numSurfaces; i++) {
    if (cm.surfaces[i]) {
      EXPECT_EQ(cm.surfaces[i]->type, Bsp::MST_PATCH);
    }
  }
}

TEST_F(MapLoad, ForceTrianglesMakesSoupsCollide) {
  Cvar::SetCheatsAllowed(true);
  Cvar::SetValueForce("cm_forceTriangles", "on");
  Load(BspBytes(TwoAreaMap()));
  // Soups are turned into facets during the load, so the cvar can be switched back before the
  // checks.
  Cvar::SetValueForce("cm_forceTriangles", "off");
  Cvar::SetCheatsAllowed(false);
  // The cvar adds soups without changing the map's own flag.
  EXPECT_FALSE(cm.perPolyCollision);
  int soups = 0;
  for (int i = 0; i < cm.numSurfaces; i++) {
    soups += cm.surfaces[i] && cm.surfaces[i]->type == Bsp::MST_TRIANGLE_SOUP;
  }
  EXPECT_EQ(soups, 1);
}

TEST_F(MapLoad, WorldspawnOfAnotherClassStopsParsing) {
  // The same key would turn soups on under "worldspawn"; here the class comes first and ends the
  // parsing before the key is reached.
  const std::string ent = "{\n\"classname\" \"light\"\n\"perPolyCollision\" \"1\"\n}\n";
  Load(BspBytes(TwoAreaMap()), ent);
  EXPECT_FALSE(cm.perPolyCollision);
}

TEST_F(MapLoad, WithoutVisibilityEveryClusterSeesEveryOther) {
  MapWriter::MapDescription map = TwoAreaMap();
  map.visibility = false;
  Load(BspBytes(map));
  EXPECT_FALSE(cm.vised);
  EXPECT_EQ(cm.numClusters, 4);
  EXPECT_EQ(cm.clusterBytes, 32);  // (clusters + 31) rounded down to 32: bytes, not bits
  // Numbers on both sides of the range 0 to 3 get the same row as the valid ones.
  for (int cluster : {-1, 0, 3, 4}) {
    const std::uint8_t* row = CM_ClusterPVS(cluster);
    ASSERT_EQ(row, cm.visibility);
    for (int i = 0; i < cm.clusterBytes; i++) EXPECT_EQ(row[i], 0xFF);
  }
}

TEST_F(MapLoad, FormatRulesOfTheLumps) {
  const std::string valid = BspBytes(TwoAreaMap());
  struct Case {
    int lump;
    int length;
    const char* message;
  };
  const Case cases[] = {
      {Bsp::LUMP_SHADERS, 100, "CMod_LoadShaders: funny lump size"},
      {Bsp::LUMP_SHADERS, 0, "Map with no shaders"},
      {Bsp::LUMP_LEAFS, 0, "Map with no leafs"},
      {Bsp::LUMP_LEAFS, 47, "MOD_LoadBmodel: funny lump size"},
      {Bsp::LUMP_PLANES, 0, "Map with no planes"},
      {Bsp::LUMP_NODES, 0, "Map has no nodes"},
      {Bsp::LUMP_MODELS, 0, "Map with no models"},
      {Bsp::LUMP_MODELS, 41, "CMod_LoadSubmodels: funny lump size"},
      {Bsp::LUMP_DRAWVERTS, 43, "CMod_LoadSurfaces: funny lump size"},
  };
  for (const Case& c : cases) {
    std::string bsp = valid;
    // Only the length in the lump's entry changes; the data stays in the file. The lengths that
    // are not 0 are no multiple of the record size.
    SetLumpLength(bsp, c.lump, c.length);
    EXPECT_EQ(Refusal(bsp), c.message) << "lump " << c.lump << " of " << c.length << " bytes";
  }
}

TEST_F(MapLoad, LeavesWithoutAreasGiveNoAreas) {
  std::string bsp = BspBytes(TwoAreaMap());
  const int leaves = LumpLength(bsp, Bsp::LUMP_LEAFS) / Bsp::kLeafSize;
  for (int i = 0; i < leaves; i++)
    PutInt(bsp, FieldOffset(bsp, Bsp::LUMP_LEAFS, Bsp::kLeafSize, i, 4), -1);
  Load(bsp);
  // The area count is the highest area of a leaf plus one, so -1 in each leaf gives 0. No area
  // bytes are written then, and even equal areas are not connected.
  EXPECT_EQ(cm.numAreas, 0);
  std::uint8_t bits[kMaxMapAreaBytes] = {};
  EXPECT_EQ(CM_WriteAreaBits(bits, -1), 0);
  EXPECT_FALSE(CM_AreasConnected(-1, -1));
}

TEST_F(MapLoad, AreaCountIsBoundedByTheAreaBits) {
  std::string bsp = BspBytes(TwoAreaMap());
  const std::size_t area = FieldOffset(bsp, Bsp::LUMP_LEAFS, Bsp::kLeafSize, 0, 4);
  // One leaf is enough to raise the count: area 255 gives 256 areas, which fill 32 bytes, and its
  // own bit is the top bit of the last byte, 0x80.
  PutInt(bsp, area, kMaxMapAreas - 1);
  Load(bsp);
  EXPECT_EQ(cm.numAreas, kMaxMapAreas);
  std::uint8_t bits[kMaxMapAreaBytes] = {};
  EXPECT_EQ(CM_WriteAreaBits(bits, kMaxMapAreas - 1), kMaxMapAreaBytes);
  EXPECT_EQ(bits[kMaxMapAreaBytes - 1], 0x80);
  CM_ClearMap();

  PutInt(bsp, area, kMaxMapAreas);
  EXPECT_EQ(Refusal(bsp),
            "CM_LoadMap: maps/test.bsp has 257 areas, more than the 256 that area bits can hold");
}

TEST_F(MapLoad, EmptyNameGivesOneLeafClusterAndArea) {
  // The empty name selects the empty map, so no bytes are needed; the same empty data under
  // another name is refused.
  CM::LoadMapFromBytes("", "", "");
  EXPECT_EQ(cm.numLeafs, 1);
  EXPECT_EQ(cm.numClusters, 1);
  EXPECT_EQ(cm.numAreas, 1);
  EXPECT_EQ(CM_PointLeafnum(kInRoomA), 0);
  EXPECT_EQ(CM_LeafArea(0), 0);
  EXPECT_EQ(CM_LeafCluster(0), 0);
  EXPECT_EQ(CM_ClusterPVS(0)[0], 0xFF);
  std::uint8_t bits[kMaxMapAreaBytes] = {};
  EXPECT_EQ(CM_WriteAreaBits(bits, 0), 1);
  EXPECT_EQ(bits[0], 1);
}

TEST_F(MapLoad, RefusedMapIsADropAndLeavesNothingLoaded) {
  std::string bsp = BspBytes(TwoAreaMap());
  SetLumpLength(bsp, Bsp::LUMP_NODES, 0);
  // This entry point turns the loader core's MapError into a drop with the same text.
  EXPECT_EQ(DropMessage([&] { CM_LoadMapFromBuffer("test", bsp, ""); }), "Map has no nodes");
  EXPECT_EQ(cm.numLeafs, 0);
  EXPECT_EQ(cm.leafs, nullptr);

  // A refused load must not keep the next one from succeeding.
  CM_LoadMapFromBuffer("test", BspBytes(TwoAreaMap()), "");
  EXPECT_EQ(cm.numAreas, 2);
}

}  // namespace
