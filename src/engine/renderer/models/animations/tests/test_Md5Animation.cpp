/*
 * Feeds the MD5 animation reader the example animation's text, whole, altered or cut short, and
 * checks what it stores or how it refuses. Wave writes the good text, Replace changes one place in
 * it and Read parses the result under a fixed name that the expected warnings repeat. A refusal is
 * a false return with a warning, except for a bad parent index, which throws a drop. Each parse
 * gets a fresh MD5Animation, so nothing is left over from an earlier case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SkeletalExample.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/models/animations/Md5Animation.h"

namespace {

std::string Wave() {
  const ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  return ModelWriter::WriteMd5Anim(model, model.animations[0]);
}

// Changes the first match only. A pattern that isn't found fails the test, since the case would
// otherwise run on unchanged text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

bool Read(const std::string& text, MD5Animation& anim) {
  return R_ReadMD5Animation(text.c_str(), "models/wave.md5anim", anim);
}

TEST(Md5Animation, ReadsChannelsBoundsAndFrames) {
  MD5Animation anim;
  ASSERT_TRUE(Read(Wave(), anim));
  EXPECT_EQ(anim.numFrames, 3);
  EXPECT_EQ(anim.numChannels, 3);
  EXPECT_EQ(anim.frameRate, 10);
  // The root has one animated value at offset 0 and the spine one at offset 1, so each frame holds
  // two.
  EXPECT_EQ(anim.numAnimatedComponents, 2);
  EXPECT_STREQ(anim.channels[1].name, "spine");
  EXPECT_EQ(anim.channels[0].parentIndex, -1);
  // 8 has a single bit set, so the channel takes one value from each frame.
  EXPECT_EQ(anim.channels[1].componentFlags, 8);
  EXPECT_EQ(anim.channels[1].componentOffset, 1);
  EXPECT_FLOAT_EQ(anim.channels[1].baseOrigin[2], 8);
  // The text stores only x, y and z. The fourth part follows from unit length and is taken as
  // negative: with x, y and z at 0 it is -1.
  EXPECT_FLOAT_EQ(anim.channels[1].baseQuat[3], -1);
  EXPECT_NEAR(anim.channels[2].baseQuat[2], -std::sqrt(0.5f), 1e-6);
  // With z squared at 0.5, the rest of the unit length is 0.5 too, so w is -sqrt(0.5).
  EXPECT_NEAR(anim.channels[2].baseQuat[3], -std::sqrt(0.5f), 1e-6);
  EXPECT_FLOAT_EQ(anim.frames[2].bounds[0][0], 2);
  EXPECT_FLOAT_EQ(anim.FrameComponents(2)[0], 2);
  // Offset 1 in the last frame is the spine's value.
  EXPECT_FLOAT_EQ(anim.FrameComponents(2)[1], -0.5f);
}

TEST(Md5Animation, RefusesBrokenText) {
  // Several cases warn through the same format string, and with suppression on a later one could
  // go missing from the log.
  Cvar::SetValue("logs.suppression.enabled", "off");  // the cases share formats
  struct Case {
    std::string from, to, warning;
  };
  // Each case breaks one place and names the warning it must cause. A channel passes when its
  // offset plus its number of flag bits is at most 2, the values in a frame: the spine at offset 2
  // needs 3, and the head with flags 63 needs 2 + 6 = 8. The root's offset is the largest 64-bit
  // number, where adding 1 would overflow. The frame count 65536 is 0 in its low 16 bits. Frame
  // numbers are compared as text, so "01" is not "1".
  const Case cases[] = {
      {"MD5Version", " MD5Version",
       "RE_RegisterAnimation: unknown fileid for 'models/wave.md5anim'"},
      {"MD5Version 10", "MD5Version 9",
       "RE_RegisterAnimation: 'models/wave.md5anim' has wrong version (9 should be 10)"},
      {"numFrames 3", "numFrames 65536",
       "model 'models/wave.md5anim' has animation with no frames"},
      {"numFrames", "frames",
       "RE_RegisterAnimation: expected 'numFrames' found 'frames' in model 'models/wave.md5anim'"},
      {"numJoints", "joints", "expected 'numJoints' found 'joints'"},
      {"frameRate", "rate", "expected 'frameRate' found 'rate'"},
      {"numAnimatedComponents", "components", "expected 'numAnimatedComponents' found"},
      {"hierarchy", "tree", "expected 'hierarchy' found 'tree'"},
      {"bounds {", "bounds [", "RE_RegisterAnimation: expected '{' found '['"},
      {"bounds {", "box {", "expected 'bounds' found 'box'"},
      {"baseframe", "base", "expected 'baseframe' found 'base'"},
      {"( 0 0 0 ) ( 0 0 16 )", "( 0 0 0 ( 0 0 16 )", "expected ')' found '('"},
      {"( 0 0 0 ) ( 0 0 16 )", "0 0 0 ) ( 0 0 16 )", "expected '(' found '0'"},
      {"frame 1 {", "frame 2 {",
       "RE_RegisterAnimation: expected '1' found '2' in model 'models/wave.md5anim'"},
      {"frame 1 {", "frame 01 {", "expected '1' found '01'"},
      {"frame 2 {\n\t2\n\t-0.5\n}", "frame 2 {\n\t2\n\t-0.5\n\t7\n}", "expected '}' found '7'"},
      // The values of a channel must lie inside each frame, and there must be room for them.
      {"\"spine\"\t0 8 1", "\"spine\"\t0 8 2", "has channel 'spine' whose values pass a frame's"},
      {"\"spine\"\t0 8 1", "\"spine\"\t0 8 -1", "has channel 'spine' whose values pass a frame's"},
      {"\"head\"\t1 0 2", "\"head\"\t1 63 2", "has channel 'head' whose values pass a frame's"},
      {"\"root\"\t-1 1 0", "\"root\"\t-1 1 9223372036854775807",
       "has channel 'root' whose values pass a frame's"},
      {"numAnimatedComponents 2", "numAnimatedComponents -1",
       "has more animated components than its text holds"},
      {"numAnimatedComponents 2", "numAnimatedComponents 1000000",
       "has more animated components than its text holds"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that a warning from an earlier one can't satisfy this one.
    TestSupport::CaptureTarget log;
    MD5Animation anim;
    EXPECT_FALSE(Read(Replace(Wave(), c.from, c.to), anim)) << c.to;
    EXPECT_TRUE(log.Contains(c.warning)) << c.to;
  }
}

// A joint count of 300 is kept in 8 bits as 44: the 45th hierarchy line is where "}" should be.
TEST(Md5Animation, ReadsThreeHundredJointsAsFortyFour) {
  Cvar::SetValue("logs.suppression.enabled", "off");  // the cases share formats
  ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  // The example has 3 joints, so the added ones start at j3, each the child of the one before it.
  for (int j = 3; j < 300; j++) model.joints.push_back({"j" + std::to_string(j), j - 1, {}});
  // Every frame needs a pose for each joint the writer will go through.
  for (auto& frame : model.animations[0].frames) frame.resize(300);
  TestSupport::CaptureTarget log;
  MD5Animation anim;
  EXPECT_FALSE(Read(ModelWriter::WriteMd5Anim(model, model.animations[0]), anim));
  // 300 - 256 = 44. Joints 0 to 43 are read, so the next name in the text is j44.
  EXPECT_EQ(anim.numChannels, 44);
  EXPECT_TRUE(log.Contains("RE_RegisterAnimation: expected '}' found 'j44'"));
}

TEST(Md5Animation, DropsTheGameForABadParent) {
  // With 3 joints the valid parents are 0 to 2, and -1 for a root. These are the nearest values
  // outside on each side.
  for (const std::string parent : {"3", "-2"}) {
    MD5Animation anim;
    try {
      Read(Replace(Wave(), "\"head\"\t1", "\"head\"\t" + parent), anim);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << parent;
    } catch (const Sys::DropErr& drop) {
      EXPECT_EQ(drop.message(),
                "RE_RegisterAnimation: 'models/wave.md5anim' has channel 'head' "
                "with bad parent index " +
                    parent + " while numBones is 3");
      // A burst of drops is fatal, so each expected one is cleared before the next.
      Sys::ForgetDrops();
    }
  }
}

TEST(Md5Animation, SweepsCuts) {
  TestSupport::CaptureTarget log;
  const std::string good = Wave();
  // Cut anywhere before the last brace.
  for (std::size_t length = 0; length <= good.rfind('}'); length++) {
    MD5Animation anim;
    EXPECT_FALSE(Read(good.substr(0, length), anim)) << length;
  }
}

}  // namespace
