// Skeletal animations through the renderer's operation table on a started renderer: registered
// from a package, their frame count and rate answered, skeletons built from them, and listed by
// "listAnimations".
#include <gtest/gtest.h>

#include <string>

#include "SkeletalDescription.h"
#include "SkeletalExample.h"
#include "engine/core/Command.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

using AnimationExports = ImageGL::ImageGLTest;

TEST_F(AnimationExports, RegisteredAnimationsAnswerTheirFramesAndAreListed) {
  StartWith();
  const ModelWriter::SkeletalModel example = ModelWriter::ExampleSkeletalModel();
  const ModelWriter::Animation& wave = example.animations[0];
  // The clip is written from the example's own joints, so the values expected below come from the
  // same description and not from fixed numbers.
  Pack("anims", {{"models/wave.md5anim", ModelWriter::WriteMd5Anim(example, wave)}});
  const refexport_t& re = *GetRefAPI();

  const qhandle_t handle = re.RegisterAnimation("models/wave.md5anim");
  ASSERT_GT(handle, 0);
  EXPECT_EQ(re.RegisterAnimation("models/wave.md5anim"), handle) << "one handle per name";
  EXPECT_EQ(re.AnimNumFrames(handle), int(wave.frames.size()));
  EXPECT_EQ(re.AnimFrameRate(handle), int(wave.frameRate));
  // A name that cannot be loaded answers 0, and asking handle 0 for its frames gives 0 instead of
  // failing.
  EXPECT_EQ(re.RegisterAnimation("models/missing.md5anim"), 0);
  EXPECT_EQ(re.AnimNumFrames(0), 0);

  refSkeleton_t skeleton{};
  // Blends halfway between frames 0 and 1; the skeleton must have one bone for each joint of the
  // example.
  ASSERT_TRUE(re.BuildSkeleton(&skeleton, handle, 0, 1, 0.5f, false));
  EXPECT_EQ(skeleton.numBones, int(example.joints.size()));
  // The same request with handle 0 is refused, so the success above depends on the handle.
  EXPECT_FALSE(re.BuildSkeleton(&skeleton, 0, 0, 1, 0.5f, false));

  Cmd::ExecuteCommandLine("listAnimations", false);
  // Registered twice above but listed once.
  EXPECT_EQ(CountLogged("'models/wave.md5anim'"), 1);
  EXPECT_EQ(CountLogged(" : Total animations"), 1);
}

}  // namespace
