/*
 * Builds small maps in memory with MapWriter, loads them through the WorldLoad fixture and checks
 * the resulting world or the text of the refusal. Refusal() runs a load and returns the loader's
 * error, empty when the map was accepted, so a test asserts on it before it reads the fixture's
 * shared world. Broken input is made by patching integers in the bytes of a good map at offsets
 * that CmTest works out from the lump table. Tests that load more than once call SetUp() again in
 * between, so that each load starts from a fresh fixture.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MapDescription.h"
#include "engine/bsp/BspFormat.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/tests/WorldTestSupport.h"
#include "engine/server/cm/tests/CmTestSupport.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using CmTest::FieldOffset;
using CmTest::GetInt;
using CmTest::LumpOffset;
using CmTest::PutInt;
using WorldTest::WorldLoad;

// The two-area map in the wanted format version, plus one fog volume with corners (16, -96, 0) and
// (128, 96, 64). The loading test reads two of these coordinates back, so a change here must be
// matched there.
MapWriter::MapDescription FoggedMap(int version) {
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.version = version;
  map.fogs = {{{{16, -96, 0}, {128, 96, 64}}}};
  return map;
}

TEST_F(WorldLoad, LoadsGeneratedMapsOfBothVersions) {
  for (int version : {Bsp::kVersionT3, Bsp::kVersionRV}) {
    SCOPED_TRACE(version);
    // The framework has run SetUp() just once for the whole test, so the second version needs its
    // own call to avoid loading over the first world.
    SetUp();
    const std::string bsp = MapWriter::WriteBsp(FoggedMap(version));
    ASSERT_EQ(Refusal(bsp), "");
    EXPECT_STREQ(world.name, "maps/test.bsp");
    EXPECT_STREQ(world.baseName, "test");
    EXPECT_GT(world.dataSize, 0);
    EXPECT_EQ(world.numPlanes, CmTest::LumpLength(bsp, Bsp::LUMP_PLANES) / Bsp::kPlaneSize);

    // Every node but the root has the parent that names it as a child.
    EXPECT_EQ(world.nodes[0].parent, nullptr);
    // The loop stops at numDecisionNodes because the entries after it are leaves, which have no
    // children to follow.
    for (int i = 0; i < world.numDecisionNodes; ++i) {
      EXPECT_EQ(world.nodes[i].contents, -1);
      for (int32_t count : world.nodes[i].visCounts) EXPECT_EQ(count, -1);
      for (bspNode_t* child : world.nodes[i].children) EXPECT_EQ(child->parent, &world.nodes[i]);
    }

    // The submodels enter the model table after the bad model, "*0" being the world.
    ASSERT_EQ(R_NumModels(), 1 + world.numModels);
    // Handle 0 is the bad model, so with nothing else loaded submodel k has handle k + 1.
    EXPECT_STREQ(R_GetModelByHandle(1)->name, "*0");
    EXPECT_EQ(R_GetModelByHandle(1)->type, MODEL_BRUSH);
    EXPECT_EQ(R_GetModelByHandle(1)->bsp, &world.models[0]);

    // One fog was written but two are counted: entry 0 stands for no fog, so fog 0 of the file
    // becomes world.fogs[1].
    ASSERT_EQ(world.numFogs, 2);
    EXPECT_EQ(world.globalFog, -1);
    EXPECT_FLOAT_EQ(world.fogs[1].bounds[0][0], 16);
    EXPECT_FLOAT_EQ(world.fogs[1].bounds[1][2], 64);

    // visClusters holds what is visible from anything visible.
    ASSERT_NE(world.vis, nullptr);
    // Recomputes the merged table the slow way. Cluster c belongs in row r when some cluster via
    // is visible from r and itself sees c: if row 0 holds 1 and row 1 holds 2, the merged row 0
    // must hold 2 even where the stored row 0 does not.
    for (int r = 0; r < world.numClusters; ++r) {
      for (int c = 0; c < world.numClusters; ++c) {
        bool expected = false;
        for (int via = 0; via < world.numClusters; ++via) {
          // Rows are clusterBytes long with the lowest bit first: column 10 is bit 2 of byte 1.
          const auto bit = [&](int row, int col) {
            return (world.vis[row * world.clusterBytes + (col >> 3)] >> (col & 7)) & 1;
          };
          expected |= bit(r, via) && bit(via, c);
        }
        EXPECT_EQ(bool((world.visClusters[r * world.clusterBytes + (c >> 3)] >> (c & 7)) & 1),
                  expected)
            << r << " " << c;
      }
    }
    // novis is the row used when nothing may be culled, so its bits are set.
    EXPECT_EQ(world.novis[0], 0xff);

    // The map writer's grid covers the world: no default grid.
    EXPECT_GT(world.numLightGridPoints, 1);
    EXPECT_EQ(world.lightGridData1[0], 112);  // (64 + 160) / 2
  }
}

TEST_F(WorldLoad, WithoutVisibilityEveryClusterSeesEveryOther) {
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  // Without visibility there is no stored cluster count either. The loader has to derive it from
  // the leaves, which lie in 4 clusters in this map.
  map.visibility = false;
  ASSERT_EQ(Refusal(MapWriter::WriteBsp(map)), "");
  EXPECT_EQ(world.vis, nullptr);
  EXPECT_EQ(world.numClusters, 4);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(world.novis[i], 0xff);
}

TEST_F(WorldLoad, BitsPastTheLastClusterAreIgnored) {
  std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  // The lump starts with two integers, the number of clusters and the bytes in a row; the rows
  // follow from byte 8.
  const std::size_t vis = LumpOffset(bsp, Bsp::LUMP_VISIBILITY);
  const int numClusters = GetInt(bsp, vis);
  const int clusterBytes = GetInt(bsp, vis + 4);
  // The edit below sets the top bit of row 0's last byte, which stands for cluster clusterBytes *
  // 8 - 1. That names a cluster which does not exist only if the rows have spare bits, hence this
  // precondition.
  ASSERT_LT(numClusters, clusterBytes * 8);
  // Row 0 names a cluster past the last one; only row 0 of real clusters is merged.
  bsp[vis + 8 + clusterBytes - 1] = char(0x80);
  ASSERT_EQ(Refusal(bsp), "");
  EXPECT_EQ(world.numClusters, numClusters);
}

TEST_F(WorldLoad, HandedOverRowsAreCopiedInPlaceOfTheLumps) {
  const std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  const std::size_t vis = LumpOffset(bsp, Bsp::LUMP_VISIBILITY);
  // As large as the lump's own rows, clusters times bytes in a row, since the loader is given a
  // bare pointer and no length. The product is formed in size_t.
  std::vector<std::uint8_t> rows(std::size_t(GetInt(bsp, vis)) * GetInt(bsp, vis + 4), 0x0f);
  R_LoadWorldFromBytes(world, "maps/test.bsp", bsp, "", WorldTest::kSettings, rows.data());
  // The caller keeps ownership of its rows, so the world must hold a copy: equal contents at
  // another address. A kept pointer would dangle once the vector is destroyed.
  ASSERT_NE(world.vis, rows.data());
  EXPECT_EQ(std::vector<std::uint8_t>(world.vis, world.vis + rows.size()), rows);
}

// Each case damages one thing in a copy of a good map and names a piece of the message the loader
// must give. To add a check, add an entry; the loop at the end needs no change.
TEST_F(WorldLoad, TheLoaderRefusesBrokenRecords) {
  using Edit = std::function<void(std::string&)>;
  // Overwrites the integer at byte "at" of record "index" in a lump whose records are "size" bytes
  // long.
  const auto field = [](std::string& bsp, int lump, int size, int index, int at, int value) {
    PutInt(bsp, FieldOffset(bsp, lump, size, index, at), value);
  };
  struct Case {
    const char* name;
    Edit edit;
    // A fragment is enough, because the loop searches for it inside the full message.
    std::string refusal;
  };
  // The edits rely on the file layout: the version at byte 4, then from byte 8 an offset and a
  // length, 8 bytes together, for each lump. A node record holds its plane at byte 0 and its two
  // children at bytes 4 and 8. Lambdas that use field capture it by reference, which is fine as
  // the table does not outlive it.
  const std::vector<Case> cases = {
      {"version", [](std::string& b) { PutInt(b, 4, 45); },
       "RE_LoadWorldMap: maps/test.bsp has wrong version number (45 should be 47 for RV or 46 for "
       "T3)"},
      {"funny planes",
       [](std::string& b) { CmTest::SetLumpLength(b, Bsp::LUMP_PLANES, Bsp::kPlaneSize + 1); },
       "LoadMap: funny lump size in maps/test.bsp"},
      {"lump outside", [](std::string& b) { PutInt(b, 8 + 8 * Bsp::LUMP_NODES, int(b.size())); },
       "lies outside"},
      {"mark surface", [&](std::string& b) { field(b, Bsp::LUMP_LEAFSURFACES, 4, 0, 0, 1000); },
       "LoadMap: invalid surface number 1000"},
      {"negative mark surface",
       [&](std::string& b) { field(b, Bsp::LUMP_LEAFSURFACES, 4, 0, 0, -1); },
       "LoadMap: invalid surface number -1"},
      {"node plane", [&](std::string& b) { field(b, Bsp::LUMP_NODES, Bsp::kNodeSize, 0, 0, -5); },
       "uses plane -5"},
      {"node child", [&](std::string& b) { field(b, Bsp::LUMP_NODES, Bsp::kNodeSize, 0, 4, 999); },
       "has child 999"},
      {"leaf child",
       [&](std::string& b) { field(b, Bsp::LUMP_NODES, Bsp::kNodeSize, 0, 8, -1000); },
       "has child -1000"},
      {"cycle", [&](std::string& b) { field(b, Bsp::LUMP_NODES, Bsp::kNodeSize, 1, 4, 0); },
       "is reached twice"},
      {"a chain deeper than the walks take",
       [](std::string& b) {
         // Node i has node i + 1 and leaf i as children: 5000 levels, appended as new lumps.
         constexpr int kChain = 5000;
         // Zero filling leaves each node on plane 0, so the depth is what the loader objects to
         // and not the plane number.
         std::string nodes(std::size_t(kChain) * Bsp::kNodeSize, '\0');
         for (int i = 0; i < kChain; ++i) {
           // A child from 0 up is a node, a negative one is leaf -1 - child. Node 0 gets 1 and -1,
           // that is node 1 and leaf 0. The last node, 4999, gets -5001 and -5000, that is leaves
           // 5000 and 4999. No leaf is named twice, which would bring the "is reached twice"
           // refusal instead.
           PutInt(nodes, std::size_t(i) * Bsp::kNodeSize + 4, i + 1 < kChain ? i + 1 : -1 - kChain);
           PutInt(nodes, std::size_t(i) * Bsp::kNodeSize + 8, -1 - i);
         }
         // A binary tree has one leaf more than it has nodes, so 5000 nodes need 5001 leaves.
         std::string leaves(std::size_t(kChain + 1) * Bsp::kLeafSize, '\0');
         for (const auto& [lump, bytes] :
              {std::pair{Bsp::LUMP_NODES, &nodes}, std::pair{Bsp::LUMP_LEAFS, &leaves}}) {
           // The current end of the file becomes the lump's new offset, so it must be stored
           // before the bytes are appended. The old lump's bytes stay in the file, but the table
           // no longer points at them.
           PutInt(b, 8 + 8 * lump, int(b.size()));
           CmTest::SetLumpLength(b, lump, int(bytes->size()));
           b += *bytes;
         }
       },
       "lies deeper than 4096 nodes"},
      {"leaf area", [&](std::string& b) { field(b, Bsp::LUMP_LEAFS, Bsp::kLeafSize, 0, 4, 256); },
       "has area 256"},
      {"leaf cluster", [&](std::string& b) { field(b, Bsp::LUMP_LEAFS, Bsp::kLeafSize, 0, 0, -2); },
       "has cluster -2"},
      {"leaf cluster past the leaves",
       [&](std::string& b) { field(b, Bsp::LUMP_LEAFS, Bsp::kLeafSize, 0, 0, 0x7fffffff); },
       "has cluster 2147483647"},
      {"leaf surfaces",
       [&](std::string& b) {
         // The largest int: adding any positive first surface to it would overflow, so the loader
         // cannot simply compare the sum with the lump's size.
         field(b, Bsp::LUMP_LEAFS, Bsp::kLeafSize, 0, Bsp::kLeafNumSurfaces, 0x7fffffff);
       },
       "has mark surfaces"},
      {"submodel surfaces",
       [&](std::string& b) { field(b, Bsp::LUMP_MODELS, Bsp::kModelSize, 0, 24, -1); },
       "LoadMap: submodel 0 has surfaces"},
      {"fog brush below -1",
       [&](std::string& b) { field(b, Bsp::LUMP_FOGS, Bsp::kFogSize, 0, 64, -2); },
       "fog brushNumber out of range"},
      {"fog brush past the lump",
       [&](std::string& b) { field(b, Bsp::LUMP_FOGS, Bsp::kFogSize, 0, 64, 1 << 20); },
       "fog brushNumber out of range"},
      {"fog first side negative",
       [&](std::string& b) {
         // Byte 64 of a fog record is its brush number, and byte 0 of that brush is its first
         // side. The edit follows the link so that it damages the brush the fog really uses.
         const int brush = GetInt(b, FieldOffset(b, Bsp::LUMP_FOGS, Bsp::kFogSize, 0, 64));
         field(b, Bsp::LUMP_BRUSHES, Bsp::kBrushSize, brush, 0, -3);
       },
       "fog brush sideNumber out of range"},
      {"fog side plane",
       [&](std::string& b) {
         // Goes one link further, from fog to brush to side, and breaks the plane number of the
         // brush's fourth side. 1 << 24 is the 16777216 in the message.
         const int brush = GetInt(b, FieldOffset(b, Bsp::LUMP_FOGS, Bsp::kFogSize, 0, 64));
         const int side = GetInt(b, FieldOffset(b, Bsp::LUMP_BRUSHES, Bsp::kBrushSize, brush, 0));
         field(b, Bsp::LUMP_BRUSHSIDES, Bsp::kBrushSideSize, side + 3, 0, 1 << 24);
       },
       "LoadMap: fog 0 uses plane 16777216"},
      {"surface type",
       [&](std::string& b) { field(b, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, 0, 8, 6); },
       "Bad surfaceType"},
      {"surface shader",
       [&](std::string& b) { field(b, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, 0, 0, 99); },
       "ShaderForShaderNum: bad num 99"},
      {"surface fog",
       [&](std::string& b) { field(b, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, 0, 4, 1); },
       "LoadMap: surface 0 has fog 1 of 1"},
      {"surface fog below -1",
       [&](std::string& b) { field(b, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, 0, 4, -2); },
       "has fog -2"},
      {"surface vertices",
       [&](std::string& b) {
         // 1 << 30 is the 1073741824 in the expected message.
         field(b, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, 0, Bsp::kSurfaceFirstVert, 1 << 30);
       },
       "LoadMap: surface 0 has vertices 1073741824"},
      {"surface indexes",
       [&](std::string& b) {
         field(b, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, 0, Bsp::kSurfaceNumIndexes, -3);
       },
       "LoadMap: surface 0 has indexes"},
      {"face index",
       [&](std::string& b) {
         // Looks up where surface 0 starts in the index lump, so that the bad value is one this
         // surface reads.
         const int first = GetInt(
             b, FieldOffset(b, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, 0, Bsp::kSurfaceFirstIndex));
         field(b, Bsp::LUMP_DRAWINDEXES, 4, first, 0, 1000);
       },
       "Bad index in face surface"},
      {"vis rows past the lump",
       [](std::string& b) { PutInt(b, LumpOffset(b, Bsp::LUMP_VISIBILITY), 1 << 20); },
       "LoadMap: the visibility of maps/test.bsp claims 1048576 clusters"},
      {"vis rows too short for the clusters",
       [](std::string& b) { PutInt(b, LumpOffset(b, Bsp::LUMP_VISIBILITY) + 4, 0); },
       "claims 4 clusters of 0 bytes"},
      {"vis product overflows",
       [](std::string& b) {
         // 0x10000 times 0x10000 is 2^32, which is 0 in 32 bits. A size check done in 32 bits
         // would take these rows for an empty table and let them pass.
         PutInt(b, LumpOffset(b, Bsp::LUMP_VISIBILITY), 0x10000);
         PutInt(b, LumpOffset(b, Bsp::LUMP_VISIBILITY) + 4, 0x10000);
       },
       "claims 65536 clusters of 65536 bytes"},
      {"vis fewer clusters than the leaves",
       [](std::string& b) { PutInt(b, LumpOffset(b, Bsp::LUMP_VISIBILITY), 2); },
       "has leaves in 4 clusters, its visibility only 2"},
  };
  const std::string good = MapWriter::WriteBsp(FoggedMap(Bsp::kVersionT3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A fresh copy for each case, as edits would otherwise pile up and an earlier fault could hide
    // the one under test.
    std::string bsp = good;
    c.edit(bsp);
    const std::string refusal = Refusal(bsp);
    // A map that loads by mistake gives an empty refusal, which contains none of the fragments, so
    // it fails here too.
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
}

// The surface of the map of the given type, or -1.
int FindSurface(const std::string& bsp, int type) {
  for (int i = 0; i < CmTest::LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize; ++i) {
    // The surface type is the integer at byte 8 of the record. The first match wins, so the
    // callers see one surface of each type.
    if (GetInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, i, 8)) == type) {
      return i;
    }
  }
  return -1;
}

TEST_F(WorldLoad, SurfacesOfEveryKind) {
  const std::string bsp = MapWriter::WriteBsp(FoggedMap(Bsp::kVersionRV));
  ASSERT_EQ(Refusal(bsp), "");
  // Equal counts matter because the loader keeps the file's order: an index found in the bytes by
  // FindSurface is used directly on world.surfaces.
  ASSERT_EQ(world.numSurfaces, CmTest::LumpLength(bsp, Bsp::LUMP_SURFACES) / Bsp::kSurfaceSize);
  const int face = FindSurface(bsp, Bsp::MST_PLANAR);
  const int soup = FindSurface(bsp, Bsp::MST_TRIANGLE_SOUP);
  ASSERT_GE(face, 0);
  ASSERT_GE(soup, 0);
  for (int i : {face, soup}) {
    const bspSurface_t& surface = world.surfaces[i];
    EXPECT_EQ(surface.viewCount, -1);
    EXPECT_EQ(surface.portalNum, -1);
    EXPECT_EQ(surface.lightmapNum, -1);  // no lightmaps loaded
    // data points at the type field that leads the record. Planar faces and triangle soups share
    // srfTriangles_t, so one cast serves both and the type tells them apart.
    const auto& record = *reinterpret_cast<const srfTriangles_t*>(surface.data);
    EXPECT_EQ(record.surfaceType, i == face ? SF_FACE : SF_TRIANGLES);
    EXPECT_GT(record.numTriangles, 0);
    EXPECT_GT(record.radius, 0);
    for (int k = 0; k < 3; ++k) EXPECT_LE(record.bounds[0][k], record.bounds[1][k]);
  }
  const auto& faceRecord = *reinterpret_cast<const srfTriangles_t*>(world.surfaces[face].data);
  // A point lies on a plane when its dot product with the normal equals the plane's distance. This
  // ties the stored plane to the face's own vertices.
  EXPECT_FLOAT_EQ(DotProduct(faceRecord.plane.normal, faceRecord.verts[0].xyz),
                  faceRecord.plane.dist);
}

TEST_F(WorldLoad, PatchesBecomeGridsGroupedByTheirStoredBounds) {
  const std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  ASSERT_EQ(Refusal(bsp), "");
  const int patch = FindSurface(bsp, Bsp::MST_PATCH);
  ASSERT_GE(patch, 0);
  // Checks the type before the cast below, which is valid for a grid only.
  ASSERT_EQ(*world.surfaces[patch].data, SF_GRID);
  const auto& grid = *reinterpret_cast<const srfGrid_t*>(world.surfaces[patch].data);
  EXPECT_EQ(grid.lodFixed, 2);
  EXPECT_GE(grid.width, grid.height);
  // Each cell between four neighbouring points gives two triangles: a grid of 5 by 3 points has 4
  // * 2 cells and 16 triangles.
  EXPECT_EQ(grid.numTriangles, 2 * (grid.width - 1) * (grid.height - 1));
  const auto stored = [&](int field) {
    const std::size_t offset =
        FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, patch, field);
    return Bsp::ReadFloat(reinterpret_cast<const std::uint8_t*>(bsp.data() + offset));
  };
  for (int k = 0; k < 3; ++k) {
    // For a patch the lightmap vector fields hold the bounds of its level-of-detail group: three
    // floats of mins, then three of maxs 12 bytes later. lodOrigin is their midpoint, so -64 and 0
    // give -32.
    const float mins = stored(Bsp::kSurfaceLightmapVecs + 4 * k);
    const float maxs = stored(Bsp::kSurfaceLightmapVecs + 12 + 4 * k);
    EXPECT_FLOAT_EQ(grid.lodOrigin[k], (mins + maxs) * 0.5f);
  }
}

// The map writer's patches of one level-of-detail group store the group's bounds, so the loader
// stitches a curved patch's seam into the flat one beside it.
TEST_F(WorldLoad, PatchesOfOneGroupAreStitched) {
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.patches.clear();
  for (int k = 0; k < 2; ++k) {
    MapWriter::Patch patch;
    patch.lodGroup = 0;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        const float bulge = k == 0 && row == 1 ? 2.0f : 0.0f;
        // Patch 0 has columns at x -200, -168 and -136, patch 1 at -136, -104 and -72, so they
        // share the edge at -136. In the middle row patch 0 is raised to z 34 while patch 1 stays
        // at 32, which leaves a seam to stitch.
        patch.points.push_back({-200 + 64.0f * k + 32 * column, -32 + 32.0f * row, 32 + bulge});
      }
    }
    map.patches.push_back(patch);
  }
  const std::string bsp = MapWriter::WriteBsp(map);
  const int first = FindSurface(bsp, Bsp::MST_PATCH);
  ASSERT_GE(first, 0);
  int heights[2];
  for (bool stitch : {false, true}) {
    SetUp();
    WorldLoadSettings settings = WorldTest::kSettings;
    settings.stitchCurves = stitch;
    ASSERT_EQ(Refusal(bsp, "", settings), "");
    const auto& curved = *reinterpret_cast<const srfGrid_t*>(world.surfaces[first].data);
    // Counts on the two patches being neighbours in the surface lump, the curved one first as it
    // was pushed first.
    const auto& flat = *reinterpret_cast<const srfGrid_t*>(world.surfaces[first + 1].data);
    EXPECT_TRUE(VectorCompare(curved.lodOrigin, flat.lodOrigin));
    // The bool serves as index: heights[0] is without stitching, heights[1] with it.
    heights[stitch] = flat.height;
  }
  // Stitching gives the flat patch extra rows along the shared edge to match the curved one, so it
  // must grow.
  EXPECT_GT(heights[1], heights[0]);
}

TEST_F(WorldLoad, PatchSizes) {
  const std::string good = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  const int patch = FindSurface(good, Bsp::MST_PATCH);
  ASSERT_GE(patch, 0);
  struct Case {
    int width, height;
    std::string refusal;
  };
  // A side has to be odd, above 2 and below 65. 63 by 63 meets that, so its refusal comes from
  // LoadMap and not from ParseMesh.
  for (const Case& c : std::vector<Case>{{3, 3, ""},
                                         {2, 3, "ParseMesh: bad size"},
                                         {3, 4, "ParseMesh: bad size"},
                                         {65, 3, "ParseMesh: bad size"},
                                         {-1, 3, "ParseMesh: bad size"},
                                         {63, 63, "LoadMap: surface"}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    SetUp();
    std::string bsp = good;
    // Bytes 96 and 100 of a surface record are the patch's width and height.
    PutInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, patch, 96), c.width);
    PutInt(bsp, FieldOffset(bsp, Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, patch, 100), c.height);
    const std::string refusal = Refusal(bsp);
    // The prefix comparison is left out when no refusal is expected: a prefix of length 0 equals
    // "" for any message, so a refused 3 by 3 patch would pass unnoticed.
    EXPECT_EQ(c.refusal.empty() ? refusal : refusal.substr(0, c.refusal.size()), c.refusal);
  }
}

TEST_F(WorldLoad, ModelsLoadedBeforeTheMapCountTowardsTheLimit) {
  const std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  const int submodels = CmTest::LumpLength(bsp, Bsp::LUMP_MODELS) / Bsp::kModelSize;
  // Fills the model table until exactly the map's submodels still fit. The second round allocates
  // one more, so the last submodel finds no room.
  for (int i = R_NumModels(); i < kMaxModels - submodels; ++i) R_AllocModel();
  EXPECT_EQ(Refusal(bsp), "");
  SetUp();
  for (int i = R_NumModels(); i < kMaxModels - submodels + 1; ++i) R_AllocModel();
  EXPECT_EQ(Refusal(bsp), "R_LoadSubmodels: R_AllocModel() failed");
}

}  // namespace
