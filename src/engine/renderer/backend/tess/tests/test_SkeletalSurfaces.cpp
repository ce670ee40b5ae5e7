// Skeletal mesh surfaces in the batch on a started renderer: the CPU paths' skinned vertexes and
// rebased indexes, the GPU paths' buffers, counts and bones, an unposed model alike with and
// without tangents, and an IQM model of more joints than a skeleton holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkeletalExample.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/registry/SkeletalLoaders.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

// What the last batch drawn held.
struct Drawn {
  int batches = 0;
  uint32_t vertexes = 0, indexes = 0;
  bool skinned = false;
  int numBones = 0;
  std::vector<transform_t> bones;
  int ranges = 0;
  uintptr_t firstOffset = 0;
  int firstCount = 0;
  VBO* vbo = nullptr;
};
Drawn drawn;
void CountingIterator() {
  ++drawn.batches;
  drawn.vertexes = tessStream.numVertexes;
  drawn.indexes = tessStream.numIndexes;
  drawn.skinned = tess.vboVertexSkinning;
  drawn.numBones = tess.numBones;
  drawn.bones.assign(tess.bones, tess.bones + tess.numBones);
  drawn.ranges = tess.multiDrawPrimitives;
  if (drawn.ranges > 0) {
    drawn.firstOffset = reinterpret_cast<uintptr_t>(tess.multiDrawIndexes[0]);
    drawn.firstCount = tess.multiDrawCounts[0];
  }
  drawn.vbo = glState.currentVBO;
}

std::span<const uint8_t> Span(const std::string& file) {
  return {reinterpret_cast<const uint8_t*>(file.data()), file.size()};
}

// Rotation, translation and scale the same within float rounding.
void ExpectSameBone(const transform_t& a, const transform_t& b) {
  for (int k = 0; k < 4; k++) EXPECT_NEAR(a.rot[k], b.rot[k], 1e-5f);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(a.trans[k], b.trans[k], 1e-4f);
  EXPECT_NEAR(a.scale, b.scale, 1e-5f);
}

transform_t Identity(float scale) {
  transform_t bone;
  const quat_t identity = {0, 0, 0, 1};
  TransformFromQuat(bone, identity);
  bone.scale = scale;
  return bone;
}

class SkeletalSurfaces : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
    example_ = ModelWriter::ExampleSkeletalModel();
    model_t* md5 = R_AllocModel();
    ASSERT_TRUE(R_LoadMD5(md5, Span(ModelWriter::WriteMd5Mesh(example_)), "models/m.md5mesh"));
    md5_ = md5->md5;
    model_t* iqm = R_AllocModel();
    ASSERT_TRUE(R_LoadIQModel(iqm, Span(ModelWriter::WriteIqm(example_)), "models/m.iqm"));
    iqm_ = iqm->iqm;
    R_SyncRenderThread();
    drawn = {};
    entity_.e.skeleton.scale = 1;
    backEnd.currentEntity = &entity_;
  }
  void TearDown() override {
    Tess_Clear();
    R_BindNullVBO();
    R_BindNullIBO();
    backEnd.currentEntity = nullptr;
    RendererTest::TearDown();
  }

  // The surface alone in a batch of its own, drawn.
  void DrawSurface(const int32_t* surface, bool skipTangents) {
    Tess_Begin(CountingIterator, nullptr, nullptr, skipTangents, -1, 0);
    Tess_Surface(surface);
    Tess_End();
  }

  // The surface's vertexes as the CPU path leaves them in the batch (not drawn).
  std::vector<float> Skinned(const int32_t* surface, bool skipTangents,
                             std::vector<int16_t>* qtangents = nullptr) {
    Tess_Begin(CountingIterator, nullptr, nullptr, skipTangents, -1, 0);
    Tess_Surface(surface);
    std::vector<float> positions;
    for (uint32_t v = 0; v < tessStream.numVertexes; v++) {
      positions.insert(positions.end(), tessStream.verts[v].xyz, tessStream.verts[v].xyz + 3);
      if (qtangents)
        qtangents->insert(qtangents->end(), tessStream.verts[v].qtangents,
                          tessStream.verts[v].qtangents + 4);
    }
    Tess_Clear();
    return positions;
  }

  void ExpectBindPose(const std::vector<float>& positions, int mesh) {
    const auto& vertices = example_.meshes[std::size_t(mesh)].vertices;
    ASSERT_EQ(positions.size(), 3 * vertices.size());
    for (std::size_t v = 0; v < vertices.size(); v++)
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(positions[3 * v + k], vertices[v].position[std::size_t(k)], 1e-4f)
            << "vertex " << v << " axis " << k;
  }

  ModelWriter::SkeletalModel example_;
  md5Model_t* md5_ = nullptr;
  IQModel_t* iqm_ = nullptr;
  frameEntity_t entity_{};
};

TEST_F(SkeletalSurfaces, AnUnposedModelKeepsItsBindPoseWithAndWithoutTangents) {
  for (bool skipTangents : {false, true}) {
    SCOPED_TRACE(skipTangents);
    std::vector<int16_t> qtangents;
    ExpectBindPose(Skinned(&md5_->surfaces[0].surfaceType, skipTangents, &qtangents), 0);
    EXPECT_EQ(qtangents[0] == 0 && qtangents[1] == 0 && qtangents[2] == 0 && qtangents[3] == 0,
              skipTangents);
    srfIQModel_t unbuffered = iqm_->surfaces[1];
    unbuffered.vbo = nullptr;
    unbuffered.ibo = nullptr;
    ExpectBindPose(Skinned(&unbuffered.surfaceType, skipTangents), 1);

    // The GPU paths' bones only scale the stored positions back to model units.
    drawn = {};
    DrawSurface(&md5_->vboSurfaces[0].surfaceType, skipTangents);
    ASSERT_EQ(drawn.batches, 1);
    EXPECT_TRUE(drawn.skinned);
    EXPECT_EQ(drawn.numBones, md5_->vboSurfaces[0].numBoneRemap);
    EXPECT_EQ(drawn.vertexes, md5_->vboSurfaces[0].numVerts);
    EXPECT_EQ(drawn.indexes, md5_->vboSurfaces[0].numIndexes);
    EXPECT_EQ(drawn.vbo, md5_->vboSurfaces[0].vbo);
    for (const transform_t& bone : drawn.bones) ExpectSameBone(bone, Identity(md5_->internalScale));
    drawn = {};
    DrawSurface(&iqm_->surfaces[1].surfaceType, skipTangents);
    ASSERT_EQ(drawn.batches, 1);
    EXPECT_EQ(drawn.numBones, iqm_->num_joints);
    for (const transform_t& bone : drawn.bones) ExpectSameBone(bone, Identity(iqm_->internalScale));
  }
}

TEST_F(SkeletalSurfaces, IqmSurfacesDrawTheirRangeOrRebaseTheirIndexes) {
  // The hat: its one triangle after the body's four, in the shared buffers.
  const srfIQModel_t& hat = iqm_->surfaces[1];
  DrawSurface(&hat.surfaceType, false);
  ASSERT_EQ(drawn.batches, 1);
  EXPECT_EQ(drawn.ranges, 1);
  EXPECT_EQ(drawn.firstOffset, uintptr_t(12 * hat.first_triangle));
  EXPECT_EQ(drawn.firstCount, 3 * hat.num_triangles);
  EXPECT_EQ(drawn.vbo, hat.vbo);

  // Without buffers the batch holds the hat's vertexes after one already there.
  srfIQModel_t unbuffered = hat;
  unbuffered.vbo = nullptr;
  unbuffered.ibo = nullptr;
  Tess_Begin(CountingIterator, nullptr, nullptr, false, -1, 0);
  tessStream.numVertexes = 1;
  Tess_Surface(&unbuffered.surfaceType);
  ASSERT_EQ(tessStream.numVertexes, 1u + hat.num_vertexes);
  ASSERT_EQ(tessStream.numIndexes, 3u);
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(
        tessStream.indexes[k],
        glIndex_t(1 + iqm_->triangles[std::size_t(3 * hat.first_triangle + k)] - hat.first_vertex));
  Tess_Clear();
}

TEST_F(SkeletalSurfaces, JointsBeyondTheSkeletonKeepTheirBindPose) {
  // 300 root joints along x, more than a skeleton holds; the one mesh's first vertex on joint 0,
  // the others on joint 250, the last a blend index reaches that the skeleton lacks.
  ModelWriter::SkeletalModel many;
  for (int j = 0; j < 300; j++)
    many.joints.push_back({"j" + std::to_string(j), -1, {{static_cast<float>(j), 0, 0}}});
  ModelWriter::SkinnedMesh mesh{"m", "models/many", {}, {{0, 1, 2}}};
  for (const ModelWriter::Vec3& p : {ModelWriter::Vec3{0, 0, 0}, {250, 0, 4}, {250, 4, 0}}) {
    ModelWriter::SkinnedVertex vertex;
    vertex.position = p;
    vertex.influences = {{p[0] == 0 ? 0 : 250, 1}};
    mesh.vertices.push_back(vertex);
  }
  many.meshes.push_back(mesh);
  model_t* model = R_AllocModel();
  ASSERT_TRUE(R_LoadIQModel(model, Span(ModelWriter::WriteIqm(many)), "models/many.iqm"));
  const srfIQModel_t& surface = model->iqm->surfaces[0];
  ASSERT_EQ(surface.vbo, nullptr);

  // An absolute skeleton of 200 bones, every bone lifting its joint by 8.
  refSkeleton_t& skeleton = entity_.e.skeleton;
  skeleton.type = SK_ABSOLUTE;
  skeleton.numBones = 200;
  skeleton.scale = 1;
  for (int b = 0; b < skeleton.numBones; b++) {
    skeleton.bones[b].t = Identity(1);
    VectorSet(skeleton.bones[b].t.trans, static_cast<float>(b), 0, 8);
  }
  const std::vector<float> positions = Skinned(&surface.surfaceType, false);
  ASSERT_EQ(positions.size(), 9u);
  const float want[9] = {0, 0, 8, 250, 0, 4, 250, 4, 0};
  for (int i = 0; i < 9; i++) EXPECT_NEAR(positions[std::size_t(i)], want[i], 1e-3f) << i;
}

}  // namespace
