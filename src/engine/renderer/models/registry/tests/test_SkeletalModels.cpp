// MD5 meshes and IQM models registered from a package on a started renderer: their records,
// bounds and bones, the animations an IQM model brings, "listModels", tags at bones, and
// RE_CheckSkeleton through the renderer's operation table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DescriptionText.h"
#include "ModelDescription.h"
#include "SkeletalDescription.h"
#include "SkeletalExample.h"
#include "engine/core/Command.h"
#include "engine/core/MathQuaternion.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/registry/ModelQueries.h"
#include "engine/renderer/models/registry/ModelRegistry.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

// One triangle without bones. It serves as the MD3 that a broken MD5 mesh falls back to, and as
// the model that bone and skeleton queries must turn down.
std::string FlatMd3() {
  return ModelWriter::WriteMd3(
      ModelWriter::ParseDescription("surface s x\nvert 0 0 0 0 0\nvert 0 0 4 0 0\n"
                                    "vert 0 0 0 4 0\ntri 0 1 2\n"));
}

class SkeletalModels : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    StartWith();
    // Must be filled before the packing below, since Wave() refers to an animation inside it.
    example_ = ModelWriter::ExampleSkeletalModel();
    // An MD5 mesh needs its animation in a file of its own, while the IQM file carries the
    // example's animations itself.
    Pack("skel", {{"models/m.md5mesh", ModelWriter::WriteMd5Mesh(example_)},
                  {"models/wave.md5anim", ModelWriter::WriteMd5Anim(example_, Wave())},
                  {"models/m.iqm", ModelWriter::WriteIqm(example_)},
                  {"models/flat.md3", FlatMd3()}});
  }

  // A reference into example_, valid as long as its list of animations is left unchanged.
  const ModelWriter::Animation& Wave() const { return example_.animations[0]; }
  const model_t& Model(int handle) { return *R_GetModelByHandle(handle); }

  ModelWriter::SkeletalModel example_;
};

TEST_F(SkeletalModels, LoadIntoTheirRecordsWithBindPoseBoundsAndBones) {
  const int md5 = RE_RegisterModel("models/m.md5mesh");
  const int iqm = RE_RegisterModel("models/m.iqm");
  ASSERT_NE(md5, 0);
  ASSERT_NE(iqm, 0);
  ASSERT_EQ(Model(md5).type, MODEL_MD5);
  ASSERT_EQ(Model(iqm).type, MODEL_IQM);
  ASSERT_NE(Model(md5).md5, nullptr);
  ASSERT_NE(Model(iqm).iqm, nullptr);
  EXPECT_EQ(Model(md5).md5->numBones, 3);
  EXPECT_EQ(Model(md5).md5->surfaces.size(), 2u);
  // For MD5 the size counts the record alone, without what its lists hold; for IQM it stays 0.
  EXPECT_EQ(Model(md5).dataSize, int(sizeof(md5Model_t)));
  EXPECT_EQ(Model(iqm).iqm->num_joints, 3);
  EXPECT_EQ(Model(iqm).dataSize, 0);

  // The body ring's corners at 0, 120 and 240 degrees on radius 4, the hat's tip at 20 units.
  const float half = 4 * std::sqrt(3.0f) / 2;
  // At 120 degrees x is 4 * -0.5 = -2 and y is 4 * 0.866 = 3.464, with the corner at 240 degrees
  // mirrored to -3.464. The corner at 0 degrees gives the greatest x, 4.
  const vec3_t wantMins = {-2, -half, 0}, wantMaxs = {4, half, 20};
  // Both files were written from the same example, so both formats must give the same bounds and
  // bone numbers.
  for (const int handle : {md5, iqm}) {
    SCOPED_TRACE(Model(handle).name);
    vec3_t mins, maxs;
    RE_GetModelBounds(handle, mins, maxs);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(mins[k], wantMins[k], 1e-3f);
      EXPECT_NEAR(maxs[k], wantMaxs[k], 1e-3f);
    }
    EXPECT_EQ(RE_FindBoneIndex(handle, "root"), 0);
    // Bone names are matched without regard to case, unlike model names, where another case is
    // another model.
    EXPECT_EQ(RE_FindBoneIndex(handle, "SPINE"), 1);
    EXPECT_EQ(RE_FindBoneIndex(handle, "head"), 2);
    EXPECT_EQ(RE_FindBoneIndex(handle, "tail"), -1);
  }
  EXPECT_EQ(RE_FindBoneIndex(RE_RegisterModel("models/flat.md3"), "root"), -1);

  capture.Clear();
  Cmd::ExecuteCommandLine("listModels", false);
  // A skeletal model takes one line in the listing, however many surfaces it has.
  EXPECT_EQ(CountLogged("MB 'models/m.md5mesh'"), 1);
  EXPECT_EQ(CountLogged("MB 'models/m.iqm'"), 1);
}

TEST_F(SkeletalModels, AnIqmModelRegistersItsAnimations) {
  ASSERT_NE(RE_RegisterModel("models/m.iqm"), 0);
  const refexport_t& re = *GetRefAPI();
  // The sole animation answers to the model's name too.
  const int whole = re.RegisterAnimation("models/m.iqm");
  const int named = re.RegisterAnimation("models/m.iqm:wave");
  ASSERT_GT(whole, 0);
  ASSERT_GT(named, 0);
  // The two names have handles of their own, though both lead to the same frames and rate.
  EXPECT_NE(whole, named);
  for (const int anim : {whole, named}) {
    EXPECT_EQ(re.AnimNumFrames(anim), int(Wave().frames.size()));
    EXPECT_EQ(re.AnimFrameRate(anim), int(Wave().frameRate));
  }
  capture.Clear();
  Cmd::ExecuteCommandLine("listAnimations", false);
  // The quotes are part of the searched text, so the shorter name does not also match the line of
  // the longer one.
  EXPECT_EQ(CountLogged("'models/m.iqm'"), 1);
  EXPECT_EQ(CountLogged("'models/m.iqm:wave'"), 1);
}

TEST_F(SkeletalModels, BrokenFilesWarnAndAreTriedAsMd3) {
  // The spine's parent (the joint record's second field) made the head, a later joint.
  ModelWriter::SkeletalModel badParent = example_;
  // Joint 1 is the spine and byte 4 of its record the parent, set here to joint 2. A parent has to
  // come before its child, so the loader refuses the file.
  badParent.patches.push_back({"joint", 1, 4, 2});
  std::string iqm = ModelWriter::WriteIqm(example_);
  // Cut to 200 bytes, the file keeps its header but no longer has the size that the header states.
  iqm.resize(200);
  // Only b has a file under the name the retry looks for, with the last letter replaced by 3. The
  // two IQM files have none and end as bad models.
  Pack("broken", {{"models/b.md5mesh", "MD5Version 10\nnumJoints 0\n"},
                  {"models/b.md5mes3", FlatMd3()},
                  {"models/t.iqm", iqm},
                  {"models/p.iqm", ModelWriter::WriteIqm(badParent)}});
  capture.Clear();
  const int b = RE_RegisterModel("models/b.md5mesh");
  ASSERT_NE(b, 0);
  EXPECT_EQ(Model(b).type, MODEL_MDV);
  EXPECT_TRUE(Warned("R_LoadMD5:"));
  struct Case {
    const char* name;
    const char* warning;
  };
  for (const Case& c :
       {Case{"models/t.iqm", "R_LoadIQM: models/t.iqm has an invalid file size"},
        Case{"models/p.iqm",
             "R_LoadIQModel: file models/p.iqm contains an invalid parent joint number."}}) {
    SCOPED_TRACE(c.name);
    capture.Clear();
    EXPECT_EQ(RE_RegisterModel(c.name), 0);
    EXPECT_TRUE(Warned(c.warning));
    // A failed name is added at the end of the table, so the last slot is the one it just took.
    EXPECT_EQ(Model(R_NumModels() - 1).type, MODEL_BAD);
  }
  // A failed IQM file registers no animations.
  const refexport_t& re = *GetRefAPI();
  EXPECT_EQ(re.AnimNumFrames(re.RegisterAnimation("models/t.iqm")), 0);
}

TEST_F(SkeletalModels, TagsFollowTheBonesOfTheEntitysSkeleton) {
  const refexport_t& re = *GetRefAPI();
  refEntity_t entity{};
  entity.modelHandle = RE_RegisterModel("models/m.iqm");
  ASSERT_NE(entity.modelHandle, 0);
  // The model is registered first, as its file is what brings this animation in.
  const int anim = re.RegisterAnimation("models/m.iqm");
  ASSERT_TRUE(re.BuildSkeleton(&entity.skeleton, anim, 2, 2, 0, false));
  // A scale other than 1 shows whether the tag takes it into account.
  entity.skeleton.scale = 2;

  tagOrientation_t tag{};
  ASSERT_EQ(re.LerpTag(&tag, &entity, "spine", 0), 1);
  const refBone_t& spine = entity.skeleton.bones[1];
  // The bone's position is kept unscaled in the skeleton, and the tag's origin is that position
  // times the scale.
  for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(tag.origin[k], spine.t.trans[k] * 2);
  vec3_t axis[3];
  QuatToAxis(spine.t.rot, axis);
  for (int k = 0; k < 3; k++) {
    // The tag's axes are the bone's in turned order: forward is the bone's third axis, then come
    // its first and second. Turning the order round like this keeps the axes right-handed.
    EXPECT_NEAR(tag.axis[0][k], axis[2][k], 1e-5f);
    EXPECT_NEAR(tag.axis[1][k], axis[0][k], 1e-5f);
    EXPECT_NEAR(tag.axis[2][k], axis[1][k], 1e-5f);
  }

  // The root never serves as a tag; a bone the skeleton lacks leaves the tag as it was.
  struct Case {
    const char* bone;
    int numBones;
  };
  // Root exists but is bone 0, tail is in no skeleton, and head is bone 2, which a skeleton cut to
  // two bones no longer reaches. The count set for the entity decides, not the model's own bones.
  for (const Case& c : {Case{"root", 3}, Case{"tail", 3}, Case{"head", 2}}) {
    SCOPED_TRACE(c.bone);
    entity.skeleton.numBones = static_cast<int16_t>(c.numBones);
    tagOrientation_t untouched{};
    // A mark that a reset would wipe out; a caller has to look at the -1, as the tag itself does
    // not show the miss.
    untouched.origin[0] = 7;
    EXPECT_EQ(re.LerpTag(&untouched, &entity, c.bone, 0), -1);
    EXPECT_EQ(untouched.origin[0], 7);
  }
}

TEST_F(SkeletalModels, CheckSkeletonMatchesModelsAndAnimations) {
  const refexport_t& re = *GetRefAPI();
  ASSERT_NE(re.CheckSkeleton, nullptr);
  const int md5 = RE_RegisterModel("models/m.md5mesh");
  const int iqm = RE_RegisterModel("models/m.iqm");
  const int flat = RE_RegisterModel("models/flat.md3");
  const int md5Anim = re.RegisterAnimation("models/wave.md5anim");
  const int iqmAnim = re.RegisterAnimation("models/m.iqm:wave");
  // A zero handle would stand for a failed load and turn the cases below into tests of something
  // else.
  ASSERT_TRUE(md5 && iqm && flat && md5Anim && iqmAnim);

  struct Case {
    int model;
    int animation;
    bool result;
    std::string warning;  // empty: none
  };
  // The bones of both formats are the same, yet an MD5 mesh does not accept an IQM animation, nor
  // the other way round. The model's type decides which function complains. Handle 0 is the bad
  // model, whose name is empty.
  const Case cases[] = {
      {md5, md5Anim, true, ""},
      {iqm, iqmAnim, true, ""},
      {md5, iqmAnim, false,
       "RE_BuildSkeleton: bad animation 'models/m.iqm:wave' with handle " +
           std::to_string(iqmAnim)},
      {iqm, md5Anim, false, "R_IQMCheckSkeleton: bad animation"},
      {flat, md5Anim, false, "RE_CheckSkeleton: 'models/flat.md3' is not a skeletal model"},
      {0, iqmAnim, false, "RE_CheckSkeleton: '' is not a skeletal model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Model(c.model).name + std::string(" ") + std::to_string(c.animation));
    refSkeleton_t skeleton{};
    // 99 is no parent in a skeleton of three bones, so it shows whether the check wrote to the
    // skeleton.
    for (refBone_t& bone : skeleton.bones) bone.parentIndex = 99;
    capture.Clear();
    EXPECT_EQ(re.CheckSkeleton(&skeleton, c.model, c.animation), c.result);
    if (c.warning.empty())
      EXPECT_FALSE(capture.Contains("Skeleton"));
    else
      EXPECT_TRUE(Warned(c.warning));
    // On success the parents form the chain root -1, spine 0, head 1. On failure the skeleton
    // keeps its marks, so a refused pair leaves the first three parents as they were.
    const int want[3] = {c.result ? -1 : 99, c.result ? 0 : 99, c.result ? 1 : 99};
    for (int i = 0; i < 3; i++) EXPECT_EQ(skeleton.bones[i].parentIndex, want[i]);
  }
}

}  // namespace
