// The static buffers of MD5 and IQM models loaded on a started renderer, read back from the
// driver: each MD5 batch's bone words and bind-pose positions, the batches cut at a lowered bone
// limit, IQM's shared buffers, and their names in "listVBOs".
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BufferReadback.h"
#include "SkeletalExample.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/iqm/IqmVertexes.h"
#include "engine/renderer/models/md5/Md5Batches.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/md5/tests/Md5Fixtures.h"
#include "engine/renderer/models/registry/SkeletalLoaders.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

// The span borrows the string's bytes, so the string must outlive its use. A temporary passed
// within one call expression lasts until that call returns.
std::span<const uint8_t> Span(const std::string& file) {
  return {reinterpret_cast<const uint8_t*>(file.data()), file.size()};
}

using TestSupport::AttributeAt;
using TestSupport::StoredBytes;
using TestSupport::StoredIndexes;

// A normalised short as GL reads it back.
float Unshort(int16_t value) { return std::max(value / 32767.0f, -1.0f); }

// The skinning pass's bone limit lowered for one test, as a driver with fewer uniforms has it.
class BoneLimit {
 public:
  explicit BoneLimit(int bones) : saved_(glConfigExt.maxVertexSkinningBones) {
    glConfigExt.maxVertexSkinningBones = bones;
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT, so
  // the lowered limit cannot reach the next test.
  ~BoneLimit() { glConfigExt.maxVertexSkinningBones = saved_; }

 private:
  int saved_;
};

using Md5Fixtures::Fan;

class SkeletalBuffers : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
    // Some tests look for particular log lines, so suppression is turned off as soon as the
    // renderer has started.
    Cvar::SetValue("logs.suppression.enabled", "off");
  }

  // Calls the loader directly on a new table slot, past the name lookup and the retry as MD3, so
  // one name can be loaded several times and a failure shows as null. The result belongs to the
  // model record, not to the caller.
  const md5Model_t* LoadMD5(const ModelWriter::SkeletalModel& skeleton, const char* name) {
    model_t* model = R_AllocModel();
    if (!R_LoadMD5(model, Span(ModelWriter::WriteMd5Mesh(skeleton)), name)) return nullptr;
    return model->md5;
  }

  const IQModel_t* LoadIQM(const ModelWriter::SkeletalModel& skeleton, const char* name) {
    model_t* model = R_AllocModel();
    if (!R_LoadIQModel(model, Span(ModelWriter::WriteIqm(skeleton)), name)) return nullptr;
    return model->iqm;
  }

  // Every batch's buffers hold what the GL-free batches say: bone words, positions, indexes.
  void ExpectStoredBatches(const md5Model_t& model, const char* name, int maxBones) {
    std::vector<md5Batch_t> batches;
    // The expected batches are cut afresh from the loaded model. The name and limit must be those
    // used at loading, or the batches and their names would not match the buffers.
    R_MD5Batches(model, name, maxBones, batches);
    ASSERT_EQ(model.vboSurfaces.size(), batches.size());
    for (std::size_t b = 0; b < batches.size(); b++) {
      SCOPED_TRACE(b);
      const srfVBOMD5Mesh_t& mesh = model.vboSurfaces[b];
      const md5Batch_t& batch = batches[b];
      EXPECT_EQ(mesh.surfaceType, SF_VBO_MD5MESH);
      EXPECT_EQ(mesh.md5Model, &model);
      EXPECT_EQ(mesh.skinIndex, batch.skinIndex);
      EXPECT_EQ(mesh.numBoneRemap, batch.numBoneRemap);
      EXPECT_STREQ(mesh.vbo->name, ("MD5 surface VBO " + batch.name).c_str());
      EXPECT_STREQ(mesh.ibo->name, ("MD5 surface IBO " + batch.name).c_str());
      EXPECT_EQ(mesh.vbo->attribBits,
                ATTR_POSITION | ATTR_TEXCOORD | ATTR_QTANGENT | ATTR_COLOR | ATTR_BONE_FACTORS);
      const md5Surface_t& surface = model.surfaces[batch.skinIndex];
      // A batch's vertex buffer holds the whole surface, also vertices the batch does not draw.
      // The indexes can therefore keep the surface's own vertex numbers, and v counts the same
      // vertices on both sides below.
      ASSERT_EQ(mesh.numVerts, surface.verts.size());
      ASSERT_EQ(mesh.numIndexes, batch.indexes.size());
      EXPECT_EQ(StoredIndexes(mesh.ibo, mesh.numIndexes),
                std::vector<glIndex_t>(batch.indexes.begin(), batch.indexes.end()));

      const std::vector<uint8_t> bytes = StoredBytes(mesh.vbo);
      const vboAttributeLayout_t* attribs = mesh.vbo->attribs;
      // The bone words are read as whole numbers. Normalising would turn them into fractions and
      // lose the bone and weight packed in each.
      EXPECT_EQ(attribs[ATTR_INDEX_BONE_FACTORS].componentType, GLenum(GL_UNSIGNED_SHORT));
      EXPECT_FALSE(attribs[ATTR_INDEX_BONE_FACTORS].normalize);
      for (uint32_t v = 0; v < mesh.numVerts; v++) {
        SCOPED_TRACE(v);
        std::array<uint16_t, 4> words;
        std::copy_n(&batch.boneWords[4 * v], 4, words.begin());
        // The extra parentheses keep the comma of the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((AttributeAt<uint16_t, 4>(bytes, attribs[ATTR_INDEX_BONE_FACTORS], v)), words);
        // Positions are stored as normalised shorts, so the values compared lie between -1 and 1,
        // and an error of one step, 1/32767, is allowed.
        const auto position = AttributeAt<int16_t, 3>(bytes, attribs[ATTR_INDEX_POSITION], v);
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(Unshort(position[k]), surface.verts[v].position[k], 1.0f / 32767);
      }
    }
  }
};

TEST_F(SkeletalBuffers, Md5BatchesHoldTheirBoneWordsAndBindPose) {
  const md5Model_t* model = LoadMD5(ModelWriter::ExampleSkeletalModel(), "models/m.md5mesh");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->vboSurfaces.size(), 2u);
  EXPECT_EQ(model->surfaces[0].model, model);
  // This is the limit the loader saw, since nothing has changed it since the model was loaded.
  ExpectStoredBatches(*model, "models/m.md5mesh", glConfigExt.maxVertexSkinningBones);
  // Vertex 3 of the body: a quarter on the root, three quarters on the spine.
  const srfVBOMD5Mesh_t& body = model->vboSurfaces[0];
  const std::vector<uint8_t> bytes = StoredBytes(body.vbo);
  // A word holds the bone in its low byte and the weight in its high byte. 0.25 * 255 = 63.75
  // rounds to 64 and 0.75 * 255 = 191.25 to 191, together 255. The two unused words are 0.
  EXPECT_EQ((AttributeAt<uint16_t, 4>(bytes, body.vbo->attribs[ATTR_INDEX_BONE_FACTORS], 3)),
            (std::array<uint16_t, 4>{0 | (64 << 8), 1 | (191 << 8), 0, 0}));

  // Capturing starts after the load, so the names found must come from the listing.
  TestSupport::CaptureTarget log;
  Cmd::ExecuteCommandLine("listVBOs", false);
  for (const char* name :
       {"MD5 surface VBO models/m.md5mesh 0", "MD5 surface VBO models/m.md5mesh 1",
        "MD5 surface IBO models/m.md5mesh 1"})
    EXPECT_TRUE(log.Contains(name)) << name;
}

TEST_F(SkeletalBuffers, ALoweredBoneLimitCutsTheBatches) {
  // In place before any model is loaded, because batches are cut during loading.
  const BoneLimit limit(64);
  struct Case {
    const char* what;
    // The bones of each triangle in turn; batchBones below gives the bone count expected of each
    // resulting batch.
    std::vector<std::vector<int>> bones;
    int joints;
    std::vector<int> batchBones;
  };
  std::vector<Case> cases;
  {
    // One new bone per triangle: the first batch is full at 64 and the second takes the other 36.
    Case hundred{"100 bones", {}, 100, {64, 36}};
    for (int t = 0; t < 100; t++) hundred.bones.push_back({t});
    cases.push_back(hundred);
  }
  // Twelve is what three vertices of four bones can bring at once. After 52 bones they just fit,
  // 52 + 12 = 64. After 53 they would make 65, so the batch closes at 53 and the triangle opens
  // another with its own 12.
  for (int before : {52, 53}) {
    Case twelve{before == 52 ? "12 new bones after 52" : "12 new bones after 53",
                {},
                before + 12,
                before == 52 ? std::vector<int>{64} : std::vector<int>{53, 12}};
    for (int t = 0; t < before; t++) twelve.bones.push_back({t});
    twelve.bones.emplace_back();
    for (int b = before; b < before + 12; b++) twelve.bones.back().push_back(b);
    cases.push_back(twelve);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const md5Model_t* model = LoadMD5(Fan(c.joints, c.bones), "models/fan.md5mesh");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->vboSurfaces.size(), c.batchBones.size());
    for (std::size_t b = 0; b < c.batchBones.size(); b++)
      EXPECT_EQ(model->vboSurfaces[b].numBoneRemap, c.batchBones[b]);
    ExpectStoredBatches(*model, "models/fan.md5mesh", 64);
  }

  // A weightless triangle stays out of every batch, with a warning.
  TestSupport::CaptureTarget log;
  const md5Model_t* model = LoadMD5(Fan(2, {{0}, {}, {1}}), "models/weightless.md5mesh");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->vboSurfaces.size(), 1u);
  // Each triangle has three vertices of its own, so the middle one's 3, 4 and 5 are missing, while
  // the outer two share a batch. Leaving a triangle out does not make the load fail.
  EXPECT_EQ(StoredIndexes(model->vboSurfaces[0].ibo, 6),
            (std::vector<glIndex_t>{0, 1, 2, 6, 7, 8}));
  EXPECT_TRUE(
      log.Contains("R_LoadMD5: could not add triangles to a remaining VBO surfaces for model "
                   "'models/weightless.md5mesh'"));
}

TEST_F(SkeletalBuffers, IqmSurfacesShareOneBufferPair) {
  const IQModel_t* model = LoadIQM(ModelWriter::ExampleSkeletalModel(), "models/m.iqm");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->surfaces.size(), 2u);
  const srfIQModel_t& body = model->surfaces[0];
  const srfIQModel_t& hat = model->surfaces[1];
  ASSERT_NE(body.vbo, nullptr);
  EXPECT_EQ(body.surfaceType, SF_IQM);
  EXPECT_EQ(body.model, model);
  // Both surfaces point at the same pair, and the index buffer holds the triangles of the whole
  // model rather than those of one surface.
  EXPECT_EQ(hat.vbo, body.vbo);
  EXPECT_EQ(hat.ibo, body.ibo);
  EXPECT_STREQ(body.vbo->name, "IQM surface VBO models/m.iqm");
  EXPECT_STREQ(body.ibo->name, "IQM surface IBO models/m.iqm");
  EXPECT_EQ(StoredIndexes(body.ibo, model->triangles.size()),
            std::vector<glIndex_t>(model->triangles.begin(), model->triangles.end()));

  iqmVertexData_t data;
  // Builds the expected bone words from the loaded model, four per vertex, as the stored ones are
  // laid out.
  R_IQMVertexData(*model, data);
  const std::vector<uint8_t> bytes = StoredBytes(body.vbo);
  const vboAttributeLayout_t* attribs = body.vbo->attribs;
  for (uint32_t v = 0; v < uint32_t(model->num_vertexes); v++) {
    SCOPED_TRACE(v);
    std::array<uint16_t, 4> words;
    std::copy_n(&data.boneWords[4 * v], 4, words.begin());
    EXPECT_EQ((AttributeAt<uint16_t, 4>(bytes, attribs[ATTR_INDEX_BONE_FACTORS], v)), words);
    const auto position = AttributeAt<int16_t, 3>(bytes, attribs[ATTR_INDEX_POSITION], v);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(Unshort(position[k]), model->positions[3 * v + k], 1.0f / 32767);
    // Colours are stored as the model's four bytes per vertex, so they must match exactly, unlike
    // the rounded positions.
    std::array<uint8_t, 4> color;
    std::copy_n(&model->colors[4 * v], 4, color.begin());
    EXPECT_EQ((AttributeAt<uint8_t, 4>(bytes, attribs[ATTR_INDEX_COLOR], v)), color);
  }

  // More joints than one pass holds: the model is drawn from its arrays.
  const BoneLimit limit(2);
  const IQModel_t* large = LoadIQM(ModelWriter::ExampleSkeletalModel(), "models/large.iqm");
  ASSERT_NE(large, nullptr);
  for (const srfIQModel_t& surface : large->surfaces) {
    EXPECT_EQ(surface.vbo, nullptr);
    EXPECT_EQ(surface.ibo, nullptr);
  }
}

}  // namespace
