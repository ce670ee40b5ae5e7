// The world buffers' layout on worlds built by hand: which surfaces of a leaf merge, the order
// they are stored in, the indexes offset by the vertices before them, and the merged records the
// view mark surfaces point at.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <vector>

#include "engine/renderer/state/VBOMeshSurface.h"
#include "engine/renderer/world/WorldBuffers.h"
#include "engine/renderer/world/tests/WorldTestSupport.h"

namespace {

// Stand-in shaders: only their addresses are compared.
std::array<int, 3> shaderSlots;
shader_t* Shader(int k) { return reinterpret_cast<shader_t*>(&shaderSlots[std::size_t(k)]); }

struct SurfaceSpec {
  int shader = 0;
  int lightmap = 0;
  int fog = 0;
  surfaceType_t kind = SF_FACE;
};

// Quads of two triangles at x = the surface number; each leaf lists the surfaces given.
class HandWorld : public WorldTest::WorldLoad {
 protected:
  void Build(const std::vector<SurfaceSpec>& specs, const std::vector<std::vector<int>>& leaves) {
    for (std::size_t i = 0; i < specs.size(); ++i) {
      std::vector<srfVert_t>& quad = verts_.emplace_back(4);
      for (int v = 0; v < 4; ++v) {
        quad[std::size_t(v)] = {};
        quad[std::size_t(v)].xyz[0] = float(i);
        quad[std::size_t(v)].xyz[1] = float(v & 1);
        quad[std::size_t(v)].xyz[2] = float(v >> 1);
        quad[std::size_t(v)].color[0] = uint8_t(10 * i + std::size_t(v));
      }
      srfTriangles_t& record = records_.emplace_back();
      record = {};
      record.surfaceType = specs[i].kind;
      for (int k = 0; k < 3; ++k) {
        record.bounds[0][k] = quad[0].xyz[k];
        record.bounds[1][k] = quad[3].xyz[k];
      }
      record.numTriangles = 2;
      record.triangles = triangles_;
      record.numVerts = 4;
      record.verts = quad.data();
      bspSurface_t surface{};
      surface.viewCount = -1;
      surface.shader = Shader(specs[i].shader);
      surface.lightmapNum = int16_t(specs[i].lightmap);
      surface.fogIndex = int16_t(specs[i].fog);
      surface.portalNum = -1;
      surface.data = &record.surfaceType;
      surfaces_.push_back(surface);
      order_.push_back(specs[i].shader);
    }
    for (const std::vector<int>& leaf : leaves) {
      bspNode_t node{};
      node.contents = 0;
      node.firstMarkSurface = int32_t(marks_.size());
      node.numMarkSurfaces = int32_t(leaf.size());
      marks_.insert(marks_.end(), leaf.begin(), leaf.end());
      nodes_.push_back(node);
    }
    world.numSurfaces = int(surfaces_.size());
    world.surfaces = surfaces_.data();
    world.numNodes = int(nodes_.size());
    world.nodes = nodes_.data();
    world.numMarkSurfaces = int(marks_.size());
    world.markSurfaces = marks_.data();
  }

  // Plans, fills and merges as the loader does; the merged records by view mark surface.
  WorldMergeCounts Lay() {
    plan_ = R_PlanWorldBuffers(world, order_);
    verts.resize(std::size_t(plan_.numVerts));
    indexes.resize(std::size_t(plan_.numTriangles));
    if (plan_.sorted.empty()) return {};
    R_FillWorldBuffers(world, plan_, verts.data(),
                       reinterpret_cast<uint32_t(*)[3]>(indexes.data()));
    R_AttachWorldBuffers(world, plan_, vbo, ibo);
    return R_MergeWorldSurfaces(world, plan_, vbo, ibo);
  }

  const srfTriangles_t& Record(int i) const { return records_[std::size_t(i)]; }
  const srfVBOMesh_t& Mesh(int mark) const {
    return *reinterpret_cast<const srfVBOMesh_t*>(world.viewMarkSurfaces[mark]->data);
  }

  VBO* const vbo = reinterpret_cast<VBO*>(&shaderSlots[0]);
  IBO* const ibo = reinterpret_cast<IBO*>(&shaderSlots[1]);
  std::vector<int> order_;
  WorldBufferPlan plan_;
  std::vector<srfVert_t> verts;
  std::vector<std::array<uint32_t, 3>> indexes;

 private:
  int32_t triangles_[2][3] = {{0, 1, 2}, {2, 1, 3}};
  std::deque<std::vector<srfVert_t>> verts_;
  std::deque<srfTriangles_t> records_;
  std::vector<bspSurface_t> surfaces_;
  std::vector<bspNode_t> nodes_;
  std::vector<int32_t> marks_;
};

TEST_F(HandWorld, TwoFacesOfOneLeafMergeAndTheThirdInAnotherLeafStaysApart) {
  Build({{}, {}, {}}, {{0, 1}, {2}});
  const WorldMergeCounts counts = Lay();
  EXPECT_EQ(counts.merged, 1);
  EXPECT_EQ(counts.unmerged, 1);
  ASSERT_EQ(world.viewMarkSurfaces[0], world.viewMarkSurfaces[1]);
  EXPECT_EQ(world.viewMarkSurfaces[0], &world.mergedSurfaces[0]);
  EXPECT_EQ(world.viewMarkSurfaces[2], &world.surfaces[2]);
  const srfVBOMesh_t& mesh = Mesh(0);
  EXPECT_EQ(mesh.surfaceType, SF_VBO_MESH);
  EXPECT_EQ(mesh.numIndexes, 12u);
  EXPECT_EQ(mesh.numVerts, 8);
  EXPECT_EQ(mesh.firstIndex, uint32_t(Record(0).firstIndex));
  EXPECT_EQ(mesh.vbo, vbo);
  EXPECT_EQ(mesh.ibo, ibo);
  EXPECT_EQ(mesh.shader, Shader(0));
  EXPECT_FLOAT_EQ(mesh.bounds[0][0], 0);
  EXPECT_FLOAT_EQ(mesh.bounds[1][0], 1);
  EXPECT_FLOAT_EQ(mesh.origin[0], 0.5f);
  EXPECT_EQ(world.mergedSurfaces[0].viewCount, -1);
  EXPECT_EQ(world.mergedSurfaces[0].portalNum, -1);
  // The plain mark surfaces keep the originals.
  EXPECT_EQ(world.markSurfaces[0], 0);
  EXPECT_EQ(world.markSurfaces[1], 1);
}

TEST_F(HandWorld, ASurfaceOfTwoLeavesMergesInTheFirst) {
  Build({{}, {}, {}}, {{0, 1}, {1, 2}});
  const WorldMergeCounts counts = Lay();
  EXPECT_EQ(counts.merged, 1);
  EXPECT_EQ(counts.unmerged, 1);
  EXPECT_EQ(plan_.groups, (std::vector<int>{0, 0, -1}));
  // The second leaf's entry for surface 1 draws the first leaf's run too.
  EXPECT_EQ(world.viewMarkSurfaces[2], world.viewMarkSurfaces[0]);
  EXPECT_EQ(world.viewMarkSurfaces[3], &world.surfaces[2]);
  EXPECT_EQ(Mesh(2).numIndexes, 12u);
}

TEST_F(HandWorld, SurfacesSortByShaderLightmapAndFogWithIndexesAfterTheVerticesBefore) {
  // Surfaces 1 and 3 share a key but lie in different leaves, 3 in the first; 5 and 6 share
  // one too and lie in no leaf: the tie breaks by surface number.
  Build({{2, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        {{4, 3, 2}, {1, 0}});
  const WorldMergeCounts counts = Lay();
  EXPECT_EQ(counts.merged, 0);
  EXPECT_EQ(counts.unmerged, 7);
  EXPECT_EQ(plan_.sorted, (std::vector<int>{5, 6, 3, 1, 2, 4, 0}));
  EXPECT_EQ(plan_.numVerts, 28);
  EXPECT_EQ(plan_.numTriangles, 14);
  for (std::size_t place = 0; place < plan_.sorted.size(); ++place) {
    const int surface = plan_.sorted[place];
    SCOPED_TRACE(surface);
    EXPECT_EQ(Record(surface).firstIndex, int32_t(6 * place));
    EXPECT_EQ(Record(surface).vbo, vbo);
    EXPECT_EQ(Record(surface).ibo, ibo);
    const uint32_t base = uint32_t(4 * place);
    EXPECT_EQ(indexes[2 * place], (std::array<uint32_t, 3>{base, base + 1, base + 2}));
    EXPECT_EQ(indexes[2 * place + 1], (std::array<uint32_t, 3>{base + 2, base + 1, base + 3}));
    EXPECT_EQ(verts[base + 3].color[0], 10 * surface + 3);
  }
  for (int mark = 0; mark < world.numMarkSurfaces; ++mark) {
    EXPECT_EQ(world.viewMarkSurfaces[mark], &world.surfaces[world.markSurfaces[mark]]);
  }
}

TEST_F(HandWorld, SurfacesOutsideTheBuffersAreLeftAsTheyAre) {
  // Surface 1's shader is kept out (a portal or autosprite), 2 is a flare-like kind.
  Build({{}, {}, {0, 0, 0, SF_SKIP}, {}}, {{0, 1, 2, 3}});
  order_[1] = -1;
  const WorldMergeCounts counts = Lay();
  EXPECT_EQ(plan_.sorted, (std::vector<int>{0, 3}));
  EXPECT_EQ(counts.merged, 1);
  EXPECT_EQ(Record(1).vbo, nullptr);
  EXPECT_EQ(world.viewMarkSurfaces[1], &world.surfaces[1]);
  EXPECT_EQ(world.viewMarkSurfaces[2], &world.surfaces[2]);
  EXPECT_EQ(world.viewMarkSurfaces[3], world.viewMarkSurfaces[0]);

  order_.assign(4, -1);
  world.viewMarkSurfaces = nullptr;
  EXPECT_TRUE(R_PlanWorldBuffers(world, order_).sorted.empty());
}

}  // namespace
