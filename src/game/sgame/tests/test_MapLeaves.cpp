/*
 * Tests MapLeaves on one small map written in memory, first against the engine's collision model
 * and then on damaged copies. The intact map must give the same leaf, cluster and area as the CM_
 * functions, and box queries must include the leaf of each sampled point. The helpers read and
 * patch integers in the file's header and lumps, so a test can spoil one chosen field or scatter
 * random bytes. Damaged copies must be refused by Parse, or, in the random test, may still be read
 * if the answers stay in range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "MapDescription.h"
#include "engine/bsp/BspFormat.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/tests/TwoAreaMap.h"
#include "game/sgame/MapLeaves.h"

namespace {

using SGameWorld::Bounds;
using SGameWorld::MapLeaves;

// Written on the first call and shared by the tests after that, so a test that damages the map
// must work on its own copy.
const std::string& TwoAreaBsp() {
  static const std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  return bsp;
}

// Builds the value from the highest byte down, since the file stores the lowest first: bytes 2E 00
// 00 00 give 46. The uint8_t cast keeps a byte of 0x80 or more from being sign-extended over the
// bytes already gathered.
int32_t IntAt(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(bytes[at + std::size_t(i)]);
  return int32_t(value);
}

// The inverse of IntAt, lowest byte first. It overwrites four bytes in place and never grows the
// string, so at + 3 must lie inside it.
void SetIntAt(std::string& bytes, std::size_t at, int32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = char(uint32_t(value) >> (8 * i));
}

// The lump table starts at byte 8, with eight bytes per lump: the offset, then the length. Lump 2
// thus has its offset at byte 24 and its length at 28.
std::size_t LumpOffset(const std::string& bsp, Bsp::Lump lump) {
  return std::size_t(IntAt(bsp, 8 + 8 * std::size_t(lump)));
}
int32_t LumpLength(const std::string& bsp, Bsp::Lump lump) {
  return IntAt(bsp, 12 + 8 * std::size_t(lump));
}

// For maps that must be good: a refusal becomes an exception carrying Parse's text, which fails
// the test with the reason.
MapLeaves ParseOrFail(const std::string& bsp) {
  std::string error;
  std::optional<MapLeaves> map = MapLeaves::Parse(bsp, error);
  if (!map) throw std::runtime_error(error);
  return *std::move(map);
}

TEST(MapLeaves, PointsLieInTheLeavesTheCollisionModelFinds) {
  // The CM_ queries below take no map argument and answer from the map loaded here, so this must
  // come first and use the same bytes.
  CM_LoadMapFromBuffer("leaves", TwoAreaBsp(), "");
  const MapLeaves map = ParseOrFail(TwoAreaBsp());
  // Every 8 units lands on the faces of rooms and door too, where the front side wins.
  for (float x = -296; x <= 536; x += 8) {
    for (float y = -144; y <= 144; y += 8) {
      for (float z = -16; z <= 144; z += 8) {
        const float p[3] = {x, y, z};
        const int leaf = map.PointLeaf(p);
        // Leaf numbers are compared directly, as both sides number the leaves alike. ASSERT stops
        // the test before a wrong leaf is used as an index below.
        ASSERT_EQ(leaf, CM_PointLeafnum(p)) << x << " " << y << " " << z;
        ASSERT_EQ(map.LeafCluster(leaf), CM_LeafCluster(leaf));
        ASSERT_EQ(map.LeafArea(leaf), CM_LeafArea(leaf));
      }
    }
  }
}

TEST(MapLeaves, BoxesReachTheLeavesOfEveryPointInThem) {
  const MapLeaves map = ParseOrFail(TwoAreaBsp());
  const Bounds boxes[] = {
      {{-30, -8, 8}, {10, 8, 40}},           // through the door
      {{-16, -32, 0}, {0, 32, 96}},          // the door exactly: its faces count on its side
      {{300, -50, 10}, {400, 50, 60}},       // inside C
      {{-300, -150, -20}, {540, 150, 150}},  // the whole world
  };
  std::vector<int> leaves;
  for (const Bounds& box : boxes) {
    map.BoxLeaves(box, leaves);
    // The set drops repeats, so equal sizes prove that no leaf was listed twice.
    const std::set<int> touched(leaves.begin(), leaves.end());
    EXPECT_EQ(touched.size(), leaves.size()) << "each leaf once";
    // A face on a plane reaches only the side the box lies on: the maxs faces stay out.
    for (float x = box.mins[0]; x < box.maxs[0]; x += 8) {
      for (float y = box.mins[1]; y < box.maxs[1]; y += 8) {
        for (float z = box.mins[2]; z < box.maxs[2]; z += 8) {
          const float p[3] = {x, y, z};
          ASSERT_TRUE(touched.count(map.PointLeaf(p))) << x << " " << y << " " << z;
        }
      }
    }
  }
  // This box equals the door's own bounds, so a face that leaked across its plane would add a
  // neighbour's cluster to the set.
  map.BoxLeaves(boxes[1], leaves);
  std::set<int> clusters;
  for (int leaf : leaves) clusters.insert(map.LeafCluster(leaf));
  EXPECT_EQ(clusters, (std::set<int>{3})) << "the door alone";
  map.BoxLeaves(boxes[2], leaves);
  for (int leaf : leaves) EXPECT_EQ(map.LeafCluster(leaf), 2);

  // Inline model 1 is the door, with the same -16 and 96 as the door box above. Indexes 2 and -1
  // lie just past either end of what is asked for and must give false.
  Bounds door;
  ASSERT_TRUE(map.ModelBounds(1, door));
  EXPECT_FLOAT_EQ(door.mins[0], -16.0f);
  EXPECT_FLOAT_EQ(door.maxs[2], 96.0f);
  EXPECT_FALSE(map.ModelBounds(2, door));
  EXPECT_FALSE(map.ModelBounds(-1, door));
}

// Each case spoils a fresh copy of the good map and names a piece of the error it must cause, so a
// file refused for some other reason still fails the test.
TEST(MapLeaves, BrokenFilesAreRefusedWithTheReason) {
  const std::string& good = TwoAreaBsp();
  const std::size_t nodes = LumpOffset(good, Bsp::LUMP_NODES);
  // Length over record size gives the count, which is also the first index out of range; the plane
  // case stores exactly that.
  const int32_t numPlanes = LumpLength(good, Bsp::LUMP_PLANES) / Bsp::kPlaneSize;
  const int32_t numLeaves = LumpLength(good, Bsp::LUMP_LEAFS) / Bsp::kLeafSize;
  const int32_t firstChild = IntAt(good, nodes + 4);
  // The cases below use firstChild as a node number. A negative value would mean a leaf, and the
  // offset computed from it would miss the node lump.
  ASSERT_GT(firstChild, 0) << "node 0's front child is a node";
  struct Case {
    const char* what;
    std::function<void(std::string&)> corrupt;
    const char* error;
  };
  const Case cases[] = {
      {"short header", [](std::string& b) { b.resize(100); }, "too short for its header"},
      {"version", [](std::string& b) { SetIntAt(b, 4, 45); }, "version 45 is neither 46 nor 47"},
      {"lump past the end",
       [](std::string& b) { SetIntAt(b, 12 + 8 * Bsp::LUMP_PLANES, int32_t(b.size())); },
       "the planes lump lies outside the file"},
      {"negative offset", [](std::string& b) { SetIntAt(b, 8 + 8 * Bsp::LUMP_LEAFS, -4); },
       "the leaves lump lies outside the file"},
      {"offset and length past 2^31",
       [](std::string& b) {
         // Each value fits in 31 bits, but their sum wraps to -32 in 32-bit arithmetic and would
         // then pass a simple test against the file size.
         SetIntAt(b, 8 + 8 * Bsp::LUMP_MODELS, 0x7ffffff0);
         SetIntAt(b, 12 + 8 * Bsp::LUMP_MODELS, 0x7ffffff0);
       },
       "the models lump lies outside the file"},
      {"part record",
       [](std::string& b) {
         // One byte short of whole records, while the lump still ends inside the file, so the
         // range check passes and the record size check must catch it.
         SetIntAt(b, 12 + 8 * Bsp::LUMP_NODES, LumpLength(b, Bsp::LUMP_NODES) - 1);
       },
       "the nodes lump is not a whole number of records"},
      {"no leaves", [](std::string& b) { SetIntAt(b, 12 + 8 * Bsp::LUMP_LEAFS, 0); },
       "the map has no planes, nodes or leaves"},
      {"plane out of range", [&](std::string& b) { SetIntAt(b, nodes, numPlanes); },
       "node 0 uses plane"},
      {"node is its own child", [&](std::string& b) { SetIntAt(b, nodes + 4, 0); },
       "node 0 has a bad child 0"},
      {"child names an earlier node",
       [&](std::string& b) {
         // A node record holds its plane at byte 0, the front child at 4 and the back child at 8.
         // This points the back child of node firstChild at the root, which would make a walk down
         // the tree loop.
         SetIntAt(b, nodes + std::size_t(firstChild) * Bsp::kNodeSize + 8, 0);
       },
       "has a bad child 0"},
      {"node with two parents", [&](std::string& b) { SetIntAt(b, nodes + 8, firstChild); },
       "node 0 has a bad child"},
      {"leaf out of range", [&](std::string& b) { SetIntAt(b, nodes + 8, -1 - numLeaves); },
       "node 0 has a bad child"},
  };
  for (const Case& c : cases) {
    std::string bsp = good;
    c.corrupt(bsp);
    std::string error;
    EXPECT_FALSE(MapLeaves::Parse(bsp, error).has_value()) << c.what;
    // A substring match, because some expected texts leave out the number that Parse adds.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

// Random damage to the lumps the tree comes from: each file is refused or, when read, answers
// every query within its own data.
TEST(MapLeaves, DamagedTreesAreRefusedOrStayInBounds) {
  const std::string& good = TwoAreaBsp();
  const std::size_t begin = LumpOffset(good, Bsp::LUMP_PLANES);
  const std::size_t end = LumpOffset(good, Bsp::LUMP_LEAFBRUSHES);
  // The random offsets are taken modulo end - begin, so the planes lump has to start before the
  // leaf brushes lump.
  ASSERT_LT(begin, end);
  // The fixed seed gives the same 2000 damaged files on each run, so a failure can be repeated.
  std::mt19937 random(18);
  std::vector<int> leaves;
  for (int round = 0; round < 2000; ++round) {
    std::string bsp = good;
    for (int n = 0; n < 4; ++n) {
      bsp[begin + random() % (end - begin)] = char(random());
    }
    std::string error;
    std::optional<MapLeaves> map = MapLeaves::Parse(bsp, error);
    // Refusal is a valid outcome here; just the files that still parse are queried.
    if (!map) continue;
    // The cast to int comes before the subtraction, since the generator's values are unsigned and
    // would wrap below zero. x runs from -300 to 499.
    const float p[3] = {float(int(random() % 800) - 300), 0, 64};
    const int leaf = map->PointLeaf(p);
    ASSERT_GE(leaf, 0);
    ASSERT_LT(leaf, map->NumLeaves());
    // A box this large reaches both sides of ordinary planes, so the walk covers much of the
    // damaged tree. The vector is reused between rounds because BoxLeaves clears it.
    map->BoxLeaves({{-1e9f, -1e9f, -1e9f}, {1e9f, 1e9f, 1e9f}}, leaves);
    for (int touched : leaves) ASSERT_LT(touched, map->NumLeaves());
  }
}

}  // namespace
