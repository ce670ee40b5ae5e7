/*
 * Turns hand-built skeletal models into MD5 text, reads it back and checks how R_MD5Batches cuts
 * the surfaces into batches of limited bones. Read does the round trip through the writer and the
 * parser, so a fault in either shows up here too. Fan decides which bones each triangle uses,
 * which lets the tests work out batch sizes by hand.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Md5Fixtures.h"
#include "SkeletalExample.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/models/md5/Md5Batches.h"

namespace {

// A refused text is recorded with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function
// that returns a value; the test then goes on with the model as the reader left it.
md5Model_t Read(const ModelWriter::SkeletalModel& skeleton) {
  md5Model_t model;
  EXPECT_TRUE(R_ReadMD5(ModelWriter::WriteMd5Mesh(skeleton).c_str(), "models/m.md5mesh", model));
  return model;
}

using Md5Fixtures::Fan;

TEST(Md5Batches, MakesOneBatchPerSurfaceThatFits) {
  const md5Model_t model = Read(ModelWriter::ExampleSkeletalModel());
  std::vector<md5Batch_t> batches;
  R_MD5Batches(model, "models/m.md5mesh", 64, batches);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].name, "models/m.md5mesh 0");
  EXPECT_EQ(batches[1].name, "models/m.md5mesh 1");
  EXPECT_EQ(batches[1].skinIndex, 1);
  EXPECT_EQ(batches[0].indexes.size(), 12u);
  EXPECT_EQ(batches[0].numBoneRemap, 2);
  // The hat uses the head alone: bone 2 is the batch's bone 0.
  EXPECT_EQ(batches[1].numBoneRemap, 1);
  EXPECT_EQ(batches[1].boneRemap[2], 0);
  EXPECT_EQ(batches[1].boneRemapInverse[0], 2);
  // Vertex 3 of the body: a quarter on the root, three quarters on the spine.
  EXPECT_EQ(batches[0].boneWords[4 * 3], 0 | (64 << 8));
  // Each word has the batch's bone in its low byte and the weight times 255 in the next: 0.25 x
  // 255 = 63.75 gives 64, 0.75 x 255 = 191.25 gives 191, and together they make 255.
  EXPECT_EQ(batches[0].boneWords[4 * 3 + 1], 1 | (191 << 8));
  EXPECT_EQ(batches[0].boneWords[4 * 3 + 2], 0);
  EXPECT_EQ(batches[1].boneWords[0], 0 | (255 << 8));

  std::vector<float> positions;
  std::vector<int16_t> qtangents;
  R_MD5VertexData(model.surfaces[1], positions, qtangents);
  ASSERT_EQ(positions.size(), 9u);
  EXPECT_NEAR(positions[8], 1, 1e-6);
  EXPECT_EQ(qtangents.size(), 12u);
}

TEST(Md5Batches, SplitsAtTheBoneLimit) {
  std::vector<std::vector<int>> bones;
  for (int t = 0; t < 100; t++) bones.push_back({t});
  const md5Model_t model = Read(Fan(100, bones));
  std::vector<md5Batch_t> batches;
  R_MD5Batches(model, "models/m.md5mesh", 64, batches);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].numBoneRemap, 64);
  EXPECT_EQ(batches[1].numBoneRemap, 36);
  std::set<uint32_t> covered;
  for (const md5Batch_t& batch : batches) {
    covered.insert(batch.indexes.begin(), batch.indexes.end());
    // Every vertex of the batch's triangles names a bone of the batch.
    for (uint32_t index : batch.indexes)
      EXPECT_LT(batch.boneWords[4 * index] & 0xff, batch.numBoneRemap);
    // Fan gives triangle t its only bone, t, on vertex 3t. A batch that starts with index 192 must
    // therefore map that vertex's bone back to 192 / 3 = 64.
    EXPECT_EQ(batch.boneRemapInverse[batch.boneWords[4 * batch.indexes[0]] & 0xff],
              static_cast<int>(batch.indexes[0] / 3));
  }
  // 100 triangles with three vertices of their own: a smaller set would mean that the split lost
  // some.
  EXPECT_EQ(covered.size(), 300u);
}

// A triangle of twelve new bones joins a batch of at most 52.
TEST(Md5Batches, FitsATwelveBoneTriangleOnlyWhereItsBonesFit) {
  // 52 + 12 = 64 just reaches the limit and stays one batch; 53 + 12 = 65 passes it, so the first
  // batch closes at 53 and the twelve start another.
  for (int before : {52, 53}) {
    std::vector<std::vector<int>> bones;
    for (int t = 0; t < before; t++) bones.push_back({t});
    std::vector<int> twelve;
    for (int b = before; b < before + 12; b++) twelve.push_back(b);
    bones.push_back(twelve);
    const md5Model_t model = Read(Fan(before + 12, bones));
    std::vector<md5Batch_t> batches;
    R_MD5Batches(model, "models/m.md5mesh", 64, batches);
    ASSERT_EQ(batches.size(), before == 52 ? 1u : 2u) << before;
    EXPECT_EQ(batches[0].numBoneRemap, before == 52 ? 64 : 53) << before;
    if (before == 53) {
      EXPECT_EQ(batches[1].numBoneRemap, 12);
    }
  }
}

TEST(Md5Batches, WarnsOfWeightlessTriangles) {
  Cvar::SetValue("logs.suppression.enabled", "off");  // the cases share formats
  const md5Model_t model = Read(Fan(2, {{0}, {}, {1}}));
  TestSupport::CaptureTarget log;
  std::vector<md5Batch_t> batches;
  R_MD5Batches(model, "models/m.md5mesh", 64, batches);
  ASSERT_EQ(batches.size(), 1u);
  // The middle triangle, vertices 3 to 5, has no weights and is left out; the one after it is
  // still added.
  EXPECT_EQ(batches[0].indexes, (std::vector<uint32_t>{0, 1, 2, 6, 7, 8}));
  EXPECT_TRUE(
      log.Contains("R_LoadMD5: could not add triangles to a remaining VBO surfaces for model "
                   "'models/m.md5mesh'"));
}

}  // namespace
