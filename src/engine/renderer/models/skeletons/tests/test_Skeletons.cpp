/*
 * Checks slerp, building, blending and model checks against values worked out by hand. The fixture
 * writes one example model as an MD5 animation file and as an IQM model in memory and registers
 * both, so the same three bones and three frames are posed through either path. In the example the
 * root moves one unit in x per frame while the second bone bends 30 degrees about x per frame, and
 * the expected numbers follow from that. Refusals are checked by their return value, by the
 * captured log and by marker values left in the skeleton.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "SkeletalExample.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/skeletons/Skeletons.h"

namespace {

// Sine and cosine of 45 degrees, the half angle of a quarter turn.
const float kS = std::sqrt(0.5f);
// Sine and cosine of 22.5 degrees, the half angle of an eighth turn.
const float kSin225 = 0.38268343f, kCos225 = 0.92387953f;
// Rotations normalised by the approximate inverse square root are unit to within this.
constexpr float kNormalised = 1e-5f;

// Compares the signs too, so a quaternion and its negation count as different here although they
// are the same rotation.
void ExpectQuat(const quat_t q, float x, float y, float z, float w, float tolerance = 1e-6f) {
  EXPECT_NEAR(q[0], x, tolerance);
  EXPECT_NEAR(q[1], y, tolerance);
  EXPECT_NEAR(q[2], z, tolerance);
  EXPECT_NEAR(q[3], w, tolerance);
}

TEST(SkeletonSlerp, MatchesHandComputedValues) {
  struct Case {
    quat_t start, end;
    float fraction;
    quat_t expected;
  };
  // The cases cover both signs of the cosine, the linear branch near equality, fractions at and
  // beyond the two ends, which must return the key unchanged, and equal inputs.
  const Case cases[] = {
      // Halfway to a quarter turn about z: an eighth turn.
      {{0, 0, 0, 1}, {0, 0, kS, kS}, 0.5f, {0, 0, kSin225, kCos225}},
      // The same end as its negation: the shorter arc all the same.
      {{0, 0, 0, 1}, {0, 0, -kS, -kS}, 0.5f, {0, 0, kSin225, kCos225}},
      // A quarter of a half turn about x: sin(pi/8) / sin(pi/2) and the like.
      {{0, 0, 0, 1}, {1, 0, 0, 0}, 0.25f, {kSin225, 0, 0, kCos225}},
      // Nearly equal: a straight blend, not renormalised.
      {{0, 0, 0, 1}, {0.0005f, 0, 0, 0.99999988f}, 0.5f, {0.00025f, 0, 0, 0.99999994f}},
      {{0, 0, kS, kS}, {1, 0, 0, 0}, 0, {0, 0, kS, kS}},
      {{0, 0, kS, kS}, {1, 0, 0, 0}, -3, {0, 0, kS, kS}},
      {{0, 0, kS, kS}, {1, 0, 0, 0}, 1, {1, 0, 0, 0}},
      {{0, 0, kS, kS}, {1, 0, 0, 0}, 7, {1, 0, 0, 0}},
      {{0, kS, 0, kS}, {0, kS, 0, kS}, 0.5f, {0, kS, 0, kS}},
  };
  for (std::size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    quat_t out;
    R_SkeletonSlerp(cases[i].start, cases[i].end, cases[i].fraction, out);
    ExpectQuat(out, cases[i].expected[0], cases[i].expected[1], cases[i].expected[2],
               cases[i].expected[3]);
  }
}

// Brings up a file system with one package, the animation registry and the example in both
// formats.
class Skeletons : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FilesystemTest::SetUp();
    R_InitAnimations();
    example_ = ModelWriter::ExampleSkeletalModel();
    const std::string dir = HomePak("skel_1.0.cvkdir/");
    FsTest::WriteFile(dir + "models/wave.md5anim",
                      ModelWriter::WriteMd5Anim(example_, example_.animations[0]));
    // The package directory was written after the base set-up, so the list of packages has to be
    // refreshed before it can be loaded.
    FS::RefreshPaks();
    std::error_code err;
    Load("skel", err);
    ASSERT_FALSE(err) << err.message();
    md5Anim_ = RE_RegisterAnimation("models/wave.md5anim");
    ASSERT_GT(md5Anim_, 0);
    iqm_ = ReadIqm(example_);
    ASSERT_TRUE(iqm_);
    // The registry keeps a pointer to the model's animation: later tests change its flags and
    // bounds in place and see the effect in the next build.
    iqmAnim_ = RE_RegisterAnimationIQM("models/m.iqm:wave", &iqm_->anims[0]);
    std::memset(&skeleton_, 0, sizeof skeleton_);
  }
  void TearDown() override {
    // The animations go before the file system they were loaded through, and before iqm_, which is
    // destroyed only after TearDown.
    R_ShutdownAnimations();
    FilesystemTest::TearDown();
  }

  static std::unique_ptr<IQModel_t> ReadIqm(const ModelWriter::SkeletalModel& model) {
    const std::string file = ModelWriter::WriteIqm(model);
    return R_ReadIQModel({reinterpret_cast<const uint8_t*>(file.data()), file.size()},
                         "models/m.iqm");
  }

  ModelWriter::SkeletalModel example_;
  int md5Anim_ = 0;
  // Owns the joints and poses the registered IQM animation points to, so it must outlive that
  // registration.
  std::unique_ptr<IQModel_t> iqm_;
  int iqmAnim_ = 0;
  refSkeleton_t skeleton_;
};

TEST_F(Skeletons, BuildsMd5PosesBetweenTwoFrames) {
  ASSERT_TRUE(RE_BuildSkeleton(&skeleton_, md5Anim_, 1, 2, 0.5f, false));
  EXPECT_EQ(skeleton_.type, SK_RELATIVE);
  EXPECT_EQ(skeleton_.numBones, 3);
  EXPECT_EQ(skeleton_.bones[0].parentIndex, -1);
  EXPECT_EQ(skeleton_.bones[2].parentIndex, 1);
  // The root's x is 1 in frame 1 and 2 in frame 2, which makes 1.5 halfway.
  EXPECT_FLOAT_EQ(skeleton_.bones[0].t.trans[0], 1.5f);
  EXPECT_FLOAT_EQ(skeleton_.bones[1].t.trans[2], 8);
  EXPECT_FLOAT_EQ(skeleton_.bones[1].t.scale, 1);
  // Between bends of 30 and 60 degrees about x, kept with w negative as the file has them.
  ExpectQuat(skeleton_.bones[1].t.rot, -kSin225, 0, 0, -kCos225, 1e-5f);
  ExpectQuat(skeleton_.bones[2].t.rot, 0, 0, -kS, -kS, kNormalised);
  // The box takes each extreme from whichever frame has it. The lowest y is -8 sin 60 degrees =
  // -6.928, from frame 2, and the highest z is 8 + 8 cos 30 degrees = 14.928, from frame 1.
  EXPECT_FLOAT_EQ(skeleton_.bounds[0][0], 1);
  EXPECT_NEAR(skeleton_.bounds[0][1], -6.9282031f, 1e-5);
  EXPECT_NEAR(skeleton_.bounds[1][2], 14.928204f, 1e-5);
  EXPECT_FLOAT_EQ(skeleton_.bounds[1][0], 2);
}

TEST_F(Skeletons, BuildsMd5KeysAtTheEndsAndClampsFrames) {
  struct Case {
    int start, end;
    float fraction;
    float rootX, spineX;  // the spine's rotation x is -sin(15 degrees x frame)
  };
  // Half of the 30 degree bend at frame 1, as a quaternion holds the sine of the half angle; at
  // frame 2 it is sin 30 degrees = 0.5.
  const float sin15 = 0.25881904f;
  // Fractions 0 and 1 give the keys themselves. With three frames, 1000 clamps to 2 and -5 to 0,
  // so two frames that clamp to the same one give that key at fraction 0.5 as well.
  const Case cases[] = {
      {1, 2, 0, 1, -sin15}, {1, 2, 1, 2, -0.5f},    {1000, 1000, 0.5f, 2, -0.5f},
      {-5, 0, 0.5f, 0, 0},  {0, 1000, 1, 2, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    ASSERT_TRUE(RE_BuildSkeleton(&skeleton_, md5Anim_, c.start, c.end, c.fraction, false));
    EXPECT_FLOAT_EQ(skeleton_.bones[0].t.trans[0], c.rootX);
    EXPECT_NEAR(skeleton_.bones[1].t.rot[0], c.spineX, kNormalised);
  }
}

TEST_F(Skeletons, ClearsTheRootsOriginAndShiftsTheBounds) {
  ASSERT_TRUE(RE_BuildSkeleton(&skeleton_, md5Anim_, 1, 2, 0.5f, true));
  EXPECT_FLOAT_EQ(skeleton_.bones[0].t.trans[0], 0);
  EXPECT_FLOAT_EQ(skeleton_.bones[1].t.trans[2], 8);
  // Only x shifts, by the root's 1.5. The root has no offset in z, so the upper z keeps its value,
  // and the second bone's own offset of 8 is left alone.
  EXPECT_FLOAT_EQ(skeleton_.bounds[0][0], 1 - 1.5f);
  EXPECT_FLOAT_EQ(skeleton_.bounds[1][0], 2 - 1.5f);
  EXPECT_NEAR(skeleton_.bounds[1][2], 14.928204f, 1e-5);
}

TEST_F(Skeletons, BuildsIqmPosesLoopingOrClamped) {
  // Frame values are 16-bit steps, so poses are near the key values, not at them.
  ASSERT_TRUE(RE_BuildSkeleton(&skeleton_, iqmAnim_, 4, 5, 0.5f, false));
  EXPECT_EQ(skeleton_.numBones, 3);
  EXPECT_EQ(skeleton_.bones[2].parentIndex, 1);
  EXPECT_NEAR(skeleton_.bones[0].t.trans[0], 1.5f, 1e-4);
  ExpectQuat(skeleton_.bones[1].t.rot, kSin225, 0, 0, kCos225, 1e-4f);
  EXPECT_NEAR(skeleton_.bones[1].t.scale, 1, 1e-6);
  EXPECT_NEAR(skeleton_.bounds[1][0], 2, 1e-6);
  EXPECT_NEAR(skeleton_.bounds[0][0], 1, 1e-6);

  struct Case {
    int start;
    bool loops;
    float rootX;
  };
  // Looping, -1 and -4 wrap to frame 2 and -3 and 3 to frame 0. Without the loop flag, -1 clamps
  // to 0 and 7 to 2. The root's x equals the frame number, so it tells which frame was taken.
  const Case cases[] = {{-1, true, 2}, {-3, true, 0},  {-4, true, 2},
                        {3, true, 0},  {-1, false, 0}, {7, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    iqm_->anims[0].flags = c.loops ? kIqmAnimationLoops : 0;
    // Start and end are the same frame, so the fraction has no influence on the result.
    ASSERT_TRUE(RE_BuildSkeleton(&skeleton_, iqmAnim_, c.start, c.start, 0.25f, false));
    EXPECT_NEAR(skeleton_.bones[0].t.trans[0], c.rootX, 1e-4);
  }

  // Without per-frame bounds the skeleton's box is empty: the entity takes the model's.
  iqm_->anims[0].bounds = nullptr;
  // A leftover value that the build has to clear; without it a zero could simply be left from
  // before.
  skeleton_.bounds[1][0] = 9;
  ASSERT_TRUE(RE_BuildSkeleton(&skeleton_, iqmAnim_, 0, 1, 0.5f, false));
  EXPECT_FLOAT_EQ(skeleton_.bounds[1][0], 0);
}

TEST_F(Skeletons, RefusesWhatASkeletonCannotHold) {
  // A marker: the last line of the test finds it unchanged after three refused builds.
  skeleton_.numBones = 7;
  EXPECT_FALSE(RE_BuildSkeleton(&skeleton_, 0, 0, 1, 0.5f, false));
  capture_.Clear();
  EXPECT_FALSE(RE_BuildSkeleton(&skeleton_, 99, 0, 1, 0.5f, false));
  EXPECT_TRUE(capture_.Contains("R_GetAnimationByHandle: index=99 out of range"));

  ModelWriter::SkeletalModel big = example_;
  // Extends the example to 300 joints in a chain, each the child of the one before, and gives each
  // frame as many transforms. Such a model reads and registers normally; only building a skeleton
  // of at most 256 bones refuses it.
  for (int j = 3; j < 300; j++) big.joints.push_back({"j" + std::to_string(j), j - 1, {}});
  for (auto& frame : big.animations[0].frames) frame.resize(300);
  const auto model = ReadIqm(big);
  ASSERT_TRUE(model);
  const int handle = RE_RegisterAnimationIQM("models/big.iqm", &model->anims[0]);
  EXPECT_FALSE(RE_BuildSkeleton(&skeleton_, handle, 0, 1, 0.5f, false));
  EXPECT_EQ(skeleton_.numBones, 7);
}

TEST_F(Skeletons, BlendsBonesAndBounds) {
  refSkeleton_t other;
  std::memset(&other, 0, sizeof other);
  skeleton_.numBones = other.numBones = 2;
  for (refBone_t* bone :
       {&skeleton_.bones[0], &skeleton_.bones[1], &other.bones[0], &other.bones[1]}) {
    // The skeletons are zeroed, so w and the scale must be set to 1 to make identity transforms.
    bone->t.rot[3] = 1;
    bone->t.scale = 1;
  }
  other.bones[1].t.trans[0] = 2;
  // Blending with the identity must still take the short way, an eighth turn with w positive. A
  // plain average of the raw components would point elsewhere.
  other.bones[1].t.rot[2] = -kS;  // a quarter turn about z, given as its negation
  other.bones[1].t.rot[3] = -kS;
  other.bones[1].t.scale = 3;
  skeleton_.bones[1].parentIndex = 0;
  // Differs from the target's parent to show that blending keeps the target's.
  other.bones[1].parentIndex = 5;
  // Each skeleton supplies one extreme, and both must appear in full in the result instead of
  // being halved by the fraction.
  skeleton_.bounds[0][0] = -1;
  other.bounds[1][2] = 4;
  ASSERT_TRUE(RE_BlendSkeleton(&skeleton_, &other, 0.5f));
  EXPECT_FLOAT_EQ(skeleton_.bones[1].t.trans[0], 1);
  EXPECT_FLOAT_EQ(skeleton_.bones[1].t.scale, 2);
  ExpectQuat(skeleton_.bones[1].t.rot, 0, 0, kSin225, kCos225, 1e-5f);
  ExpectQuat(skeleton_.bones[0].t.rot, 0, 0, 0, 1, kNormalised);
  EXPECT_EQ(skeleton_.bones[1].parentIndex, 0);
  EXPECT_FLOAT_EQ(skeleton_.bounds[0][0], -1);
  EXPECT_FLOAT_EQ(skeleton_.bounds[1][2], 4);

  // Copied so that the bones can be compared byte for byte after the refusal.
  const refSkeleton_t before = skeleton_;
  other.numBones = 21;
  skeleton_.numBones = 20;
  capture_.Clear();
  EXPECT_FALSE(RE_BlendSkeleton(&skeleton_, &other, 0.5f));
  EXPECT_TRUE(capture_.Contains("RE_BlendSkeleton: different number of bones 20 != 21"));
  EXPECT_EQ(std::memcmp(&skeleton_.bones, &before.bones, sizeof before.bones), 0);
  // Equal counts pass the first test, so these two calls reach the range check, from above with
  // 300 and from below with -1.
  skeleton_.numBones = other.numBones = 300;
  EXPECT_FALSE(RE_BlendSkeleton(&skeleton_, &other, 0.5f));
  skeleton_.numBones = other.numBones = -1;
  EXPECT_FALSE(RE_BlendSkeleton(&skeleton_, &other, 0.5f));
}

TEST_F(Skeletons, ChecksModelsAgainstAnimations) {
  md5Model_t md5;
  ASSERT_TRUE(R_ReadMD5(ModelWriter::WriteMd5Mesh(example_).c_str(), "models/m.md5mesh", md5));
  // Same bone count with one name changed, which is refused without a warning.
  md5Model_t renamed = md5;
  std::strcpy(renamed.bones[1].name, "back");
  md5Model_t longer = md5;
  longer.bones.push_back(md5.bones[2]);
  longer.numBones = 4;
  md5Model_t empty;
  // Only the count is raised, the bone list still has three entries, so the check must refuse it
  // before it walks the bones.
  md5Model_t huge = md5;
  huge.numBones = 300;

  ModelWriter::SkeletalModel namesake = example_;
  // Equal to iqm_ but a separate object, so the check has to compare the joints instead of
  // accepting the animation as the model's own.
  const auto twin = ReadIqm(namesake);
  namesake.joints[1].name = "back";
  const auto stranger = ReadIqm(namesake);
  // The frames lose the same joint, so that two transforms per frame match two joints. The renamed
  // joint is still in this model, but the count is compared first and decides the warning.
  namesake.joints.pop_back();
  namesake.meshes.pop_back();
  for (auto& frame : namesake.animations[0].frames) frame.pop_back();
  const auto shorter = ReadIqm(namesake);
  ASSERT_TRUE(twin && stranger && shorter);
  IQModel_t none;
  IQModel_t many;
  // Has a count without joint data behind it, which suffices because the limit is tested before
  // the joints are read.
  many.num_joints = 300;

  const int twinAnim = RE_RegisterAnimationIQM("models/twin.iqm", &twin->anims[0]);
  const int strangerAnim = RE_RegisterAnimationIQM("models/stranger.iqm", &stranger->anims[0]);
  const int shorterAnim = RE_RegisterAnimationIQM("models/short.iqm", &shorter->anims[0]);

  struct Case {
    skeletalModel_t model;
    int animation;
    bool result;
    std::string warning;  // empty: none
  };
  // Warnings must name the model and the animation exactly. The animation handle 2 in one of them
  // is the fixture's second registration, after the MD5 file.
  const Case cases[] = {
      {{"models/m.md5mesh", &md5, nullptr}, md5Anim_, true, ""},
      {{"models/r.md5mesh", &renamed, nullptr}, md5Anim_, false, ""},
      {{"models/l.md5mesh", &longer, nullptr},
       md5Anim_,
       false,
       "RE_CheckSkeleton: model 'models/l.md5mesh' has different number of bones than animation "
       "'models/wave.md5anim': 4 != 3"},
      {{"models/e.md5mesh", &empty, nullptr},
       md5Anim_,
       false,
       "RE_CheckSkeleton: 'models/e.md5mesh' has no bones"},
      {{"models/h.md5mesh", &huge, nullptr},
       md5Anim_,
       false,
       "RE_CheckSkeleton: 'models/h.md5mesh' has more than 256 bones (300)"},
      {{"models/m.md5mesh", &md5, nullptr},
       iqmAnim_,
       false,
       "RE_BuildSkeleton: bad animation 'models/m.iqm:wave' with handle 2"},
      {{"models/m.iqm", nullptr, iqm_.get()}, iqmAnim_, true, ""},
      {{"models/m.iqm", nullptr, iqm_.get()}, twinAnim, true, ""},
      {{"models/m.iqm", nullptr, iqm_.get()}, strangerAnim, false, ""},
      {{"models/m.iqm", nullptr, iqm_.get()},
       shorterAnim,
       false,
       "R_IQMCheckSkeleton: model 'models/m.iqm' has different number of bones than animation "
       "'models/short.iqm': 3 != 2"},
      {{"models/m.iqm", nullptr, iqm_.get()}, md5Anim_, false, "R_IQMCheckSkeleton: bad animation"},
      {{"models/n.iqm", nullptr, &none},
       iqmAnim_,
       false,
       "R_IQMCheckSkeleton: 'models/n.iqm' has no bones"},
      {{"models/b.iqm", nullptr, &many},
       iqmAnim_,
       false,
       "RE_CheckSkeleton: 'models/b.iqm' has more than 256 bones (300)"},
      {{"models/flat.md3", nullptr, nullptr},
       md5Anim_,
       false,
       "RE_CheckSkeleton: 'models/flat.md3' is not a skeletal model"},
  };
  for (std::size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // No bone of the example has parent 99, so the values tested after a success can only come
    // from the check itself.
    for (refBone_t& bone : skeleton_.bones) bone.parentIndex = 99;
    capture_.Clear();
    EXPECT_EQ(R_CheckSkeleton(skeleton_, c.model, c.animation), c.result);
    // The function names that open the checks' warnings contain "Skeleton", so its absence shows
    // that no check logged one.
    if (c.warning.empty())
      EXPECT_FALSE(capture_.Contains("Skeleton"));
    else
      EXPECT_TRUE(capture_.Contains(c.warning));
    if (c.result) {
      // The parents must be the model's own: -1 for the root and 1 for the third bone.
      EXPECT_EQ(skeleton_.bones[0].parentIndex, -1);
      EXPECT_EQ(skeleton_.bones[2].parentIndex, 1);
    }
  }
}

}  // namespace
