/*
 * Registers MD5 and IQM animations against a real pak directory and checks the handles, frame
 * counts, frame rates and warnings that come back. The fixture starts the animation table anew for
 * each test and fills the pak with one good file and three that must be refused. Handles are given
 * out in order, so a test's expected numbers depend on how many names it has already asked for.
 * Entry 0 is the fallback, and 0 is also the answer for a failed name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SkeletalExample.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"

namespace {

// The files have to be on disk before the paks are refreshed and loaded, and the table has to be
// started before any test registers a name.
class Animations : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FilesystemTest::SetUp();
    R_InitAnimations();
    const ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
    const std::string wave = ModelWriter::WriteMd5Anim(model, model.animations[0]);
    const std::string dir = HomePak("anims_1.0.cvkdir/");
    FsTest::WriteFile(dir + "models/wave.md5anim", wave);
    // The good text up to its frame count, which then says 0, so the file is known as MD5 but has
    // nothing to play.
    FsTest::WriteFile(dir + "models/old.md5anim",
                      wave.substr(0, wave.find("numFrames")) + "numFrames 0\n");
    // The head's line gives offset 7 where a frame holds 2 values, and the text stops after the
    // hierarchy.
    FsTest::WriteFile(dir + "models/broken.md5anim",
                      wave.substr(0, wave.find("\"head\"")) + "\"head\"\t1 0 7\n}");
    // This one has the right extension but not the MD5 header, so it is refused by its content.
    FsTest::WriteFile(dir + "models/text.md5anim", "not an animation");
    FS::RefreshPaks();
    std::error_code err;
    Load("anims", err);
    ASSERT_FALSE(err) << err.message();
  }
  // Undone in the reverse order of SetUp.
  void TearDown() override {
    R_ShutdownAnimations();
    FilesystemTest::TearDown();
  }
};

// The first name gets handle 1, since entry 0 is taken from the start. Asking again with other
// capitals must find that entry and not add a second one.
TEST_F(Animations, RegistersMd5FilesOnce) {
  const int wave = RE_RegisterAnimation("models/wave.md5anim");
  EXPECT_EQ(wave, 1);
  EXPECT_EQ(RE_RegisterAnimation("MODELS/Wave.md5anim"), wave);  // names ignore case
  const animation_t& anim = R_GetAnimationByHandle(wave);
  EXPECT_EQ(anim.type, AT_MD5);
  EXPECT_EQ(anim.index, wave);
  EXPECT_EQ(R_AnimationFrameCount(wave), 3);
  EXPECT_EQ(R_AnimationFrameRate(wave), 10);
  // Handle 0 is a valid question with the answer 0, so callers need no check of their own.
  EXPECT_EQ(R_AnimationFrameCount(0), 0);
  EXPECT_EQ(R_AnimationFrameRate(0), 0);
}

// A file that is found but refused returns its new handle the first time and 0 from then on. A
// missing file returns 0 at once and without a warning.
TEST_F(Animations, KeepsFailedNamesBad) {
  struct Case {
    const char* name;
    const char* warning;  // null: none
  };
  const Case cases[] = {
      {"models/missing.md5anim", nullptr},
      {"models/old.md5anim", "model 'models/old.md5anim' has animation with no frames"},
      {"models/broken.md5anim", "couldn't load 'models/broken.md5anim'"},
      {"models/text.md5anim", "RE_RegisterAnimation: unknown fileid for 'models/text.md5anim'"},
  };
  for (const Case& c : cases) {
    capture_.Clear();
    const int first = RE_RegisterAnimation(c.name);
    if (c.warning) {
      EXPECT_GT(first, 0) << c.name;  // the handle of a bad entry
      EXPECT_TRUE(capture_.Contains(c.warning)) << c.name;
      EXPECT_TRUE(capture_.Contains(std::string("couldn't load '") + c.name + "'")) << c.name;
    } else {
      EXPECT_EQ(first, 0);
      EXPECT_FALSE(capture_.Contains("couldn't load"));
    }
    EXPECT_EQ(RE_RegisterAnimation(c.name), 0) << c.name;
    // Even the positive handle of a bad entry has no frames.
    EXPECT_EQ(R_AnimationFrameCount(first), 0);
  }
}

TEST_F(Animations, RefusesBadNames) {
  EXPECT_EQ(RE_RegisterAnimation(""), 0);
  EXPECT_TRUE(capture_.Contains("Empty name passed to RE_RegisterAnimation"));
  // 64 characters are already too many, as the ending null needs a place too.
  EXPECT_EQ(RE_RegisterAnimation(std::string(64, 'a').c_str()), 0);
  EXPECT_TRUE(capture_.Contains("Animation name exceeds MAX_QPATH"));
  EXPECT_EQ(RE_RegisterAnimationIQM("", nullptr), 0);
  EXPECT_TRUE(capture_.Contains("Empty name passed to RE_RegisterAnimationIQM"));
  capture_.Clear();
  // An index out of range gives entry 0 and a warning, not a null or a crash.
  EXPECT_EQ(R_GetAnimationByHandle(-1).index, 0);
  EXPECT_TRUE(capture_.Contains("R_GetAnimationByHandle: index=-1 out of range"));
  // Handle 1 is still out of range here, which shows that the refused names above took no entry.
  EXPECT_EQ(R_GetAnimationByHandle(1).index, 0);
  EXPECT_TRUE(capture_.Contains("R_GetAnimationByHandle: index=1 out of range"));
}

TEST_F(Animations, TakesIqmAnimationsFromTheirModelOnly) {
  const std::string iqm = ModelWriter::WriteIqm(ModelWriter::ExampleSkeletalModel());
  const auto model =
      R_ReadIQModel({reinterpret_cast<const uint8_t*>(iqm.data()), iqm.size()}, "models/m.iqm");
  ASSERT_TRUE(model);
  // Asked for before the model loads: the entry stays bad, even once the model offers it.
  EXPECT_EQ(RE_RegisterAnimation("models/m.iqm:WAVE"), 0);
  // The example model offers two names: the bare model name and the one with the animation's name
  // after a colon.
  int handles[2];
  const auto names = R_IQMAnimationNames(*model, "models/m.iqm");
  for (std::size_t i = 0; i < names.size(); i++)
    handles[i] = RE_RegisterAnimationIQM(names[i].name.c_str(), &model->anims[names[i].anim]);
  // The bad entry asked for above holds handle 1, so the first good one is 2.
  EXPECT_EQ(handles[0], 2);  // "models/m.iqm"
  EXPECT_EQ(handles[1], 0);  // "models/m.iqm:wave", bad since asked for first
  EXPECT_EQ(RE_RegisterAnimation("models/m.iqm"), 2);
  EXPECT_EQ(R_AnimationFrameCount(2), 3);
  EXPECT_EQ(R_AnimationFrameRate(2), 10);
  EXPECT_EQ(R_GetAnimationByHandle(2).type, AT_IQM);
  // The file's float rate, converted only where an int holds it.
  for (const float rate : {NAN, 1e20f, -1e20f, INFINITY}) {
    // The entry refers to the model's own animation, so a rate changed here shows at the next
    // query.
    model->anims[0].framerate = rate;
    EXPECT_EQ(R_AnimationFrameRate(2), 0) << rate;
  }
  // The fraction is cut toward zero: -12.75 gives -12, where rounding down would give -13.
  model->anims[0].framerate = -12.75f;
  EXPECT_EQ(R_AnimationFrameRate(2), -12);
}

TEST_F(Animations, FillsTheTable) {
  int last = 0;
  // Counting from 1 leaves room for entry 0. Missing files use up entries as well, so
  // kMaxAnimations - 1 of them fill the table.
  for (int i = 1; i < kMaxAnimations; i++)
    last = RE_RegisterAnimation(("models/none" + std::to_string(i)).c_str());
  // This 0 only says that the file is missing; the table's refusal is tested next, with a file
  // that exists.
  EXPECT_EQ(last, 0);
  EXPECT_EQ(RE_RegisterAnimation("models/wave.md5anim"), 0);
  EXPECT_TRUE(capture_.Contains(
      "RE_RegisterAnimation: R_AllocAnimation() failed for 'models/wave.md5anim'"));
  EXPECT_EQ(RE_RegisterAnimationIQM("models/x.iqm", nullptr), 0);
  EXPECT_TRUE(
      capture_.Contains("RE_RegisterAnimationIQM: R_AllocAnimation() failed for 'models/x.iqm'"));
}

TEST_F(Animations, ListsEveryEntry) {
  RE_RegisterAnimation("models/wave.md5anim");
  RE_RegisterAnimation("models/missing.md5anim");
  capture_.Clear();
  R_AnimationList_f();
  EXPECT_TRUE(capture_.Contains("''"));
  EXPECT_TRUE(capture_.Contains("'models/wave.md5anim'"));
  EXPECT_TRUE(capture_.Contains("'models/missing.md5anim'"));
  // Entry 0 with its empty name, the good file and the missing one make 3.
  EXPECT_TRUE(capture_.Contains("       3 : Total animations"));
}

}  // namespace
