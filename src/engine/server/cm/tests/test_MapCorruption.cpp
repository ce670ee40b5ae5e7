// Every broken variant of a valid generated map is refused, and none crashes, hangs or reads
// outside its data (this suite runs under AddressSanitizer). The loader core is driven directly:
// thousands of drops in a row would trip the rapid-drop guard of Sys::Drop.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "engine/server/cm/tests/CmTestSupport.h"

namespace {

using namespace CmTest;

// Holds one valid map that the tests damage a copy at a time. Refusal loads each copy and clears
// cm again, so no damaged map affects the next one.
class MapCorruption : public LoadedMap {
 protected:
  void SetUp() override {
    MapWriter::MapDescription map = TwoAreaMap();
    map.worldspawn = {{"perPolyCollision", "1"}};  // so that soups are read too
    valid_ = BspBytes(map);
    // Without this check a generated map that never loads would let the refusal tests pass for the
    // wrong reason. A fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(Refusal(valid_), "");
  }

  // Counts whole records, so the result is also the first index past the end of the lump.
  int Count(int lump, int recordSize) const { return LumpLength(valid_, lump) / recordSize; }

  // The first surface record of a type.
  int SurfaceOfType(int type) const {
    for (int i = 0; i < Count(Bsp::LUMP_SURFACES, Bsp::kSurfaceSize); i++) {
      if (GetInt(valid_, FieldOffset(valid_, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, i,
                                     Bsp::kSurfaceType)) == type)
        return i;
    }
    // ASSERT macros return without a value and cannot be used in a function that returns int, so
    // the failure is recorded and the test goes on with surface 0.
    ADD_FAILURE() << "no surface of type " << type;
    return 0;
  }

  // Overwrites four bytes of a fresh copy, so the refusal can only come from this one value.
  void ExpectRefused(std::size_t offset, std::int32_t value, const std::string& what) {
    std::string bsp = valid_;
    PutInt(bsp, offset, value);
    EXPECT_NE(Refusal(bsp), "") << what << " = " << value;
  }

  // Stays unchanged after SetUp; offsets computed from it therefore hold for each copy.
  std::string valid_;
};

TEST_F(MapCorruption, EveryTruncationIsRefused) {
  for (std::size_t length = 0; length < valid_.size(); length++) {
    // The view shortens the file without copying it. ASSERT stops at the first length that loads,
    // where EXPECT could report thousands of them.
    ASSERT_NE(Refusal(std::string_view(valid_).substr(0, length)), "") << length;
  }
}

TEST_F(MapCorruption, LumpEntriesOutsideTheFileAreRefused) {
  const int size = static_cast<int>(valid_.size());
  for (int lump = 0; lump < Bsp::kNumLumps; lump++) {
    const int offset = static_cast<int>(LumpOffset(valid_, lump));
    const int length = LumpLength(valid_, lump);
    struct Entry {
      int offset;
      int length;
    };
    // Covers negative values, sums that overflow an int (INT_MAX + 1) and ranges that pass the end
    // by a single byte: in a file of 1000 bytes, a lump of 100 bytes placed at 901 would end at
    // 1001. An empty lump gets an offset one past the end of the file, which is refused as well.
    const Entry entries[] = {
        {-1, length},
        {INT_MIN, length},
        {offset, -1},
        {offset, INT_MIN},
        {offset, INT_MAX},
        {INT_MAX, 1},
        {size - length + 1, length},
        {size, 1},
    };
    for (const Entry& entry : entries) {
      std::string bsp = valid_;
      PutInt(bsp, 8 + 8 * lump, entry.offset);
      PutInt(bsp, 12 + 8 * lump, entry.length);
      EXPECT_NE(Refusal(bsp), "") << "lump " << lump << " at " << entry.offset << " of "
                                  << entry.length;
    }
  }
}

TEST_F(MapCorruption, ShortenedLumpsAreRefused) {
  // Lumps whose records the collision model reads. Shorter than a record multiple is "funny";
  // empty leaves dangling references or breaks a rule of the format.
  const int lumps[] = {Bsp::LUMP_SHADERS,   Bsp::LUMP_PLANES,       Bsp::LUMP_NODES,
                       Bsp::LUMP_LEAFS,     Bsp::LUMP_LEAFSURFACES, Bsp::LUMP_LEAFBRUSHES,
                       Bsp::LUMP_MODELS,    Bsp::LUMP_BRUSHES,      Bsp::LUMP_BRUSHSIDES,
                       Bsp::LUMP_DRAWVERTS, Bsp::LUMP_DRAWINDEXES,  Bsp::LUMP_SURFACES,
                       Bsp::LUMP_VISIBILITY};
  for (int lump : lumps) {
    const int length = LumpLength(valid_, lump);
    // One byte less breaks the last record, 0 removes the records altogether, and 7 is no multiple
    // even of the 4-byte index records and is too short for the 8 bytes that open the visibility
    // lump.
    for (int shorter : {length - 1, 0, 7}) {
      // A lump that is already this short would not be shortened, so the case would test nothing.
      if (shorter < 0 || shorter >= length) continue;
      if (lump == Bsp::LUMP_VISIBILITY && shorter == 0) continue;  // a map without visibility
      std::string bsp = valid_;
      SetLumpLength(bsp, lump, shorter);
      EXPECT_NE(Refusal(bsp), "") << "lump " << lump << " of " << shorter << " bytes";
    }
  }
}

TEST_F(MapCorruption, StoredIndexesAreChecked) {
  // These counts serve as the first bad value of the indexes that point into each lump, so a check
  // that is off by one lets a case load.
  const int planes = Count(Bsp::LUMP_PLANES, Bsp::kPlaneSize);
  const int nodes = Count(Bsp::LUMP_NODES, Bsp::kNodeSize);
  // A node names leaf n as child -1 - n. With 10 leaves the last valid child is -10, for leaf 9,
  // and -1 - leaves = -11 is the first one out of range.
  const int leaves = Count(Bsp::LUMP_LEAFS, Bsp::kLeafSize);
  const int leafSurfaces = Count(Bsp::LUMP_LEAFSURFACES, Bsp::kLeafSurfaceSize);
  const int leafBrushes = Count(Bsp::LUMP_LEAFBRUSHES, Bsp::kLeafBrushSize);
  const int brushes = Count(Bsp::LUMP_BRUSHES, Bsp::kBrushSize);
  // The last brush is a box whose six sides end the lump. Starting it at sides - 5 leaves five
  // sides, so its range runs one past the end although its first side is valid.
  const int sides = Count(Bsp::LUMP_BRUSHSIDES, Bsp::kBrushSideSize);
  const int surfaces = Count(Bsp::LUMP_SURFACES, Bsp::kSurfaceSize);
  const int shaders = Count(Bsp::LUMP_SHADERS, Bsp::kShaderSize);
  // The 3 x 3 patch reads nine vertices, so a start at verts - 8 leaves one too few. The soup
  // reads four, so verts - 3 does the same for it.
  const int verts = Count(Bsp::LUMP_DRAWVERTS, Bsp::kDrawVertSize);
  // The soup's two triangles read six indexes; a start at indexes - 5 leaves five.
  const int indexes = Count(Bsp::LUMP_DRAWINDEXES, Bsp::kDrawIndexSize);

  // One 32-bit field of one record, with the values that must be refused there. The offset is in
  // bytes from the start of the record.
  struct Field {
    const char* name;
    int lump;
    int recordSize;
    int record;
    int offset;
    std::vector<std::int32_t> bad;
  };
  const int patch = SurfaceOfType(Bsp::MST_PATCH);
  const int soup = SurfaceOfType(Bsp::MST_TRIANGLE_SOUP);
  // Where -1 has a meaning, as for a leaf's cluster and area, the bad values start at -2. The map
  // has clusters 0 to 3, so a leaf cluster of 4 is bad, and so are visibility headers that claim 3
  // or 5 clusters. The node cycle cases use children that are valid indexes but lead back to the
  // root or to the node itself, where a walk down the tree would never end. Patch sizes of 131 and
  // -3 are odd, so a test for even sizes alone would not catch them.
  const std::vector<Field> fields = {
      {"node plane", Bsp::LUMP_NODES, Bsp::kNodeSize, nodes - 1, 0, {-1, planes, INT_MIN, INT_MAX}},
      {"node front", Bsp::LUMP_NODES, Bsp::kNodeSize, 0, 4, {nodes, -1 - leaves, INT_MIN, INT_MAX}},
      {"node back", Bsp::LUMP_NODES, Bsp::kNodeSize, nodes - 1, 8, {nodes, -1 - leaves, INT_MIN}},
      {"node cycle", Bsp::LUMP_NODES, Bsp::kNodeSize, nodes - 1, 4, {0, nodes - 1}},
      {"leaf cluster", Bsp::LUMP_LEAFS, Bsp::kLeafSize, 0, 0, {-2, 4, INT_MIN, INT_MAX}},
      {"leaf area", Bsp::LUMP_LEAFS, Bsp::kLeafSize, leaves - 1, 4, {-2, 256, INT_MIN, INT_MAX}},
      {"leaf first surface",
       Bsp::LUMP_LEAFS,
       Bsp::kLeafSize,
       0,
       Bsp::kLeafFirstSurface,
       {-1, leafSurfaces + 1, INT_MAX}},
      {"leaf surface count",
       Bsp::LUMP_LEAFS,
       Bsp::kLeafSize,
       0,
       Bsp::kLeafNumSurfaces,
       {-1, leafSurfaces + 1, INT_MAX}},
      {"leaf first brush",
       Bsp::LUMP_LEAFS,
       Bsp::kLeafSize,
       0,
       Bsp::kLeafFirstBrush,
       {-1, leafBrushes + 1, INT_MAX}},
      {"leaf brush count",
       Bsp::LUMP_LEAFS,
       Bsp::kLeafSize,
       0,
       Bsp::kLeafNumBrushes,
       {-1, leafBrushes + 1, INT_MAX}},
      {"leaf brush", Bsp::LUMP_LEAFBRUSHES, 4, leafBrushes - 1, 0, {-1, brushes, INT_MIN}},
      {"leaf surface", Bsp::LUMP_LEAFSURFACES, 4, 0, 0, {-1, surfaces, INT_MAX}},
      {"world first surface", Bsp::LUMP_MODELS, Bsp::kModelSize, 0, 24, {-1, surfaces, INT_MAX}},
      {"door surface count", Bsp::LUMP_MODELS, Bsp::kModelSize, 1, 28, {-1, 7, INT_MAX}},
      {"door first brush", Bsp::LUMP_MODELS, Bsp::kModelSize, 1, 32, {-1, brushes, INT_MAX}},
      {"world brush count", Bsp::LUMP_MODELS, Bsp::kModelSize, 0, 36, {-1, brushes + 1, INT_MAX}},
      {"brush first side",
       Bsp::LUMP_BRUSHES,
       Bsp::kBrushSize,
       brushes - 1,
       0,
       {-1, sides - 5, INT_MAX}},
      {"brush side count", Bsp::LUMP_BRUSHES, Bsp::kBrushSize, 0, 4, {5, 0, -1, INT_MAX}},
      {"brush shader", Bsp::LUMP_BRUSHES, Bsp::kBrushSize, 0, 8, {-1, shaders}},
      {"side plane",
       Bsp::LUMP_BRUSHSIDES,
       Bsp::kBrushSideSize,
       sides - 1,
       0,
       {-1, planes, INT_MAX}},
      {"side shader", Bsp::LUMP_BRUSHSIDES, Bsp::kBrushSideSize, 0, 4, {-1, shaders}},
      {"patch shader",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       patch,
       Bsp::kSurfaceShaderNum,
       {-1, shaders}},
      {"patch first vertex",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       patch,
       Bsp::kSurfaceFirstVert,
       {-1, verts - 8, INT_MAX}},
      {"patch width",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       patch,
       Bsp::kSurfacePatchWidth,
       {0, 2, 4, 131, -3, INT_MAX, INT_MIN}},
      {"patch height",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       patch,
       Bsp::kSurfacePatchHeight,
       {0, 2, 4, 131, -3, INT_MAX}},
      {"soup first vertex",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       soup,
       Bsp::kSurfaceFirstVert,
       {-1, verts - 3, INT_MAX}},
      {"soup vertex count",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       soup,
       Bsp::kSurfaceNumVerts,
       {-1, 2, 10001, verts + 1, INT_MAX}},
      {"soup first index",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       soup,
       Bsp::kSurfaceFirstIndex,
       {-1, indexes - 5, INT_MAX}},
      {"soup index count",
       Bsp::LUMP_SURFACES,
       Bsp::kSurfaceSize,
       soup,
       Bsp::kSurfaceNumIndexes,
       {-1, 2, 60001, indexes + 1, INT_MAX}},
      {"vis clusters", Bsp::LUMP_VISIBILITY, 8, 0, 0, {0, -1, 3, 5, INT_MAX, INT_MIN}},
      {"vis row bytes", Bsp::LUMP_VISIBILITY, 8, 0, 4, {0, -1, 9, INT_MAX, INT_MIN}},
  };
  // Each value is tried alone; two bad fields at once could hide a missing check behind another.
  for (const Field& field : fields) {
    const std::size_t offset =
        FieldOffset(valid_, field.lump, field.recordSize, field.record, field.offset);
    for (std::int32_t value : field.bad) ExpectRefused(offset, value, field.name);
  }

  // A soup index past the soup's vertices.
  const std::size_t firstIndex =
      LumpOffset(valid_, Bsp::LUMP_DRAWINDEXES) +
      4 * static_cast<std::size_t>(
              GetInt(valid_, FieldOffset(valid_, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, soup,
                                         Bsp::kSurfaceFirstIndex)));
  // Soup indexes count from the soup's own first vertex. It has vertices 0 to 3, so 4 is out of
  // range even though the whole lump holds more vertices than that.
  ExpectRefused(firstIndex, 4, "soup index");
  ExpectRefused(firstIndex, -1, "soup index");
  ExpectRefused(4, 0, "version");
}

// Compares the full text, so a refusal by some other check does not pass.
TEST_F(MapCorruption, BadSurfaceSizesNameTheSurface) {
  const int patch = SurfaceOfType(Bsp::MST_PATCH);
  const int soup = SurfaceOfType(Bsp::MST_TRIANGLE_SOUP);
  struct Case {
    int surface;
    int field;
    std::string refusal;
  } cases[] = {
      {patch, Bsp::kSurfacePatchWidth,
       "CM_GeneratePatchFacets: bad parameters: (2, 3, surface " + std::to_string(patch) + ")"},
      {soup, Bsp::kSurfaceNumIndexes,
       "CM_GenerateTriangleSoupCollide: bad parameters: (4, 2, surface " + std::to_string(soup) +
           ")"},
  };
  for (const Case& c : cases) {
    std::string bsp = valid_;
    // The value 2 makes the patch 2 wide and 3 high, and leaves the soup with 4 vertices but too
    // few indexes for a triangle. Those pairs are the first two numbers in the messages.
    PutInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, c.surface, c.field), 2);
    EXPECT_EQ(Refusal(bsp), c.refusal);
  }
}

TEST_F(MapCorruption, RandomDamageNeverCrashes) {
  // The header and every lump before the lightmaps, which hold all the collision data.
  const std::size_t end = LumpOffset(valid_, Bsp::LUMP_LIGHTMAPS);
  // A fixed seed repeats the same damage on each run with the same standard library. Another
  // library may map the generator's output to other offsets and bytes.
  std::mt19937 random(1234);
  std::uniform_int_distribution<std::size_t> where(0, end - 1);
  // Draws int because the standard does not allow char types as the type of this distribution.
  std::uniform_int_distribution<int> byte(0, 255);
  int refused = 0;
  constexpr int kRounds = 400;
  for (int round = 0; round < kRounds; round++) {
    std::string bsp = valid_;
    // Changes one to four bytes in turn: round 0 changes one, round 3 four, round 4 one again. The
    // same offset may be drawn twice.
    for (int i = 0; i <= round % 4; i++) bsp[where(random)] = static_cast<char>(byte(random));
    // Refusal catches only MapError, so an exception of another type fails the test.
    refused += Refusal(bsp) != "";
  }
  // Damage can hit bytes that are not checked, such as entity text, or write the value already
  // there, so not every round has to be refused.
  EXPECT_GT(refused, 0);
}

}  // namespace
