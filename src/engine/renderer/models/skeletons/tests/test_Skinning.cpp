#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SkeletalExample.h"
#include "engine/renderer/models/iqm/IqmVertexes.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/skeletons/Skinning.h"

namespace {

class Skinning : public ::testing::Test {
 protected:
  void SetUp() override {
    example_ = ModelWriter::ExampleSkeletalModel();
    ASSERT_TRUE(R_ReadMD5(ModelWriter::WriteMd5Mesh(example_).c_str(), "models/m.md5mesh", md5_));
    const std::string iqm = ModelWriter::WriteIqm(example_);
    iqm_ =
        R_ReadIQModel({reinterpret_cast<const uint8_t*>(iqm.data()), iqm.size()}, "models/m.iqm");
    ASSERT_TRUE(iqm_);
    std::memset(&skeleton_, 0, sizeof skeleton_);
    skeleton_.scale = 1;
  }

  // The bind pose of every bone, as the cgame module makes a skeleton absolute.
  void BindPoseSkeleton() {
    skeleton_.type = SK_ABSOLUTE;
    skeleton_.numBones = md5_.numBones;
    for (int b = 0; b < md5_.numBones; b++) skeleton_.bones[b].t = md5_.bones[b].joint;
  }

  // Every vertex of the MD5 surface s skinned with the skeleton.
  std::vector<float> SkinMD5(int s, bool skipTangents, std::vector<int16_t>* qtangents = nullptr) {
    transform_t bones[3];
    R_SkinningBones([&](int b) -> const transform_t& { return md5_.bones[b].joint; }, skeleton_,
                    md5_.internalScale, nullptr, md5_.numBones, bones);
    const md5Surface_t& surface = md5_.surfaces[s];
    std::vector<float> positions(3 * surface.verts.size());
    std::vector<int16_t> packed(4 * surface.verts.size());
    R_SkinMD5Surface(surface, bones, skipTangents, positions.data(), packed.data());
    if (qtangents) *qtangents = packed;
    return positions;
  }

  // Where the description put vertex v of mesh s, moved by offset.
  void ExpectAt(const std::vector<float>& positions, int s, int v,
                const ModelWriter::Vec3& offset) {
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(positions[3 * v + k], example_.meshes[s].vertices[v].position[k] + offset[k],
                  1e-4)
          << "mesh " << s << " vertex " << v << " axis " << k;
  }

  ModelWriter::SkeletalModel example_;
  md5Model_t md5_;
  std::unique_ptr<IQModel_t> iqm_;
  refSkeleton_t skeleton_;
};

// Without an absolute skeleton the bones are the identity with the scales, in the colour pass and
// in a batch that skips the tangents alike.
TEST_F(Skinning, LeavesAnUnposedModelInItsBindPose) {
  for (bool skipTangents : {false, true})
    for (int s = 0; s < 2; s++) {
      const std::vector<float> positions = SkinMD5(s, skipTangents);
      for (std::size_t v = 0; v < example_.meshes[s].vertices.size(); v++)
        ExpectAt(positions, s, static_cast<int>(v), {0, 0, 0});
    }
  skeleton_.scale = 2;
  EXPECT_NEAR(SkinMD5(1, true)[3 * 2 + 2], 40, 1e-4);
}

TEST_F(Skinning, PlacesVertexesByAnAbsoluteSkeleton) {
  BindPoseSkeleton();
  std::vector<int16_t> bindTangents, unposedTangents;
  std::vector<float> positions = SkinMD5(0, false, &bindTangents);
  for (int v = 0; v < 6; v++) ExpectAt(positions, 0, v, {0, 0, 0});
  skeleton_.type = SK_RELATIVE;
  SkinMD5(0, false, &unposedTangents);
  for (std::size_t i = 0; i < bindTangents.size(); i++)
    EXPECT_LE(std::abs(bindTangents[i] - unposedTangents[i]), 2) << i;

  // The root slides one unit along x: its lower ring follows, the upper ring a quarter of it.
  BindPoseSkeleton();
  skeleton_.bones[0].t.trans[0] = 1;
  positions = SkinMD5(0, false);
  ExpectAt(positions, 0, 0, {1, 0, 0});
  ExpectAt(positions, 0, 4, {0.25f, 0, 0});
  ExpectAt(SkinMD5(1, false), 1, 2, {0, 0, 0});
}

// Bones the entity's skeleton lacks keep the bind pose.
TEST_F(Skinning, KeepsTheBindPoseOfBonesPastTheSkeleton) {
  BindPoseSkeleton();
  skeleton_.numBones = 2;
  skeleton_.bones[2].t.trans[2] = 1000;
  ExpectAt(SkinMD5(1, false), 1, 2, {0, 0, 0});

  transform_t bone;
  const int remap[] = {2};
  R_SkinningBones([&](int b) -> const transform_t& { return md5_.bones[b].joint; }, skeleton_, 1,
                  remap, 1, &bone);
  EXPECT_FLOAT_EQ(bone.trans[2], 0);
  EXPECT_FLOAT_EQ(bone.rot[3], 1);
  skeleton_.numBones = 3;
  R_SkinningBones([&](int b) -> const transform_t& { return md5_.bones[b].joint; }, skeleton_, 1,
                  remap, 1, &bone);
  // Out of the bind pose at 16 up, then to 1000 up.
  EXPECT_NEAR(bone.trans[2], 1000 - 16, 1e-3);
}

TEST_F(Skinning, SkinsIqmMeshes) {
  std::vector<transform_t> bones(iqm_->num_joints);
  const auto bindOf = [&](int b) -> const transform_t& { return iqm_->joints[b]; };
  iqmVertexData_t stored;
  R_IQMVertexData(*iqm_, stored);
  for (bool skipTangents : {false, true}) {
    R_SkinningBones(bindOf, skeleton_, iqm_->internalScale, nullptr, iqm_->num_joints,
                    bones.data());
    for (int s = 0; s < 2; s++) {
      const srfIQModel_t& surface = iqm_->surfaces[s];
      std::vector<float> positions(3 * surface.num_vertexes);
      std::vector<int16_t> qtangents(4 * surface.num_vertexes);
      R_SkinIQMSurface(*iqm_, surface, bones.data(), skipTangents, positions.data(),
                       qtangents.data());
      for (int v = 0; v < surface.num_vertexes; v++) ExpectAt(positions, s, v, {0, 0, 0});
      if (skipTangents) continue;
      for (std::size_t i = 0; i < qtangents.size(); i++)
        EXPECT_LE(std::abs(qtangents[i] - stored.qtangents[4 * surface.first_vertex + i]), 2);
    }
  }

  // The head bent a quarter turn about x at its own origin, (0, 0, 16): the hat's tip at
  // (0, 0, 20) swings to (0, -4, 16).
  skeleton_.type = SK_ABSOLUTE;
  skeleton_.numBones = 3;
  for (int b = 0; b < 3; b++) skeleton_.bones[b].t = iqm_->joints[b];
  const ModelWriter::Vec4 bend = ModelWriter::AxisAngle({1, 0, 0}, 90);
  quat_t turn = {bend[0], bend[1], bend[2], bend[3]};
  TransformRotate(skeleton_.bones[2].t, turn);
  for (int k = 0; k < 3; k++) skeleton_.bones[2].t.trans[k] = iqm_->joints[2].trans[k];
  R_SkinningBones(bindOf, skeleton_, iqm_->internalScale, nullptr, 3, bones.data());
  std::vector<float> positions(9);
  std::vector<int16_t> qtangents(12);
  R_SkinIQMSurface(*iqm_, iqm_->surfaces[1], bones.data(), false, positions.data(),
                   qtangents.data());
  ExpectAt(positions, 1, 2, {0, -4, -4});
}

}  // namespace
