// The positional-audio link through a link block the test makes itself, read back through the
// test's own mapping: what a link and a frame write, the pose in Mumble's axes, and the objects
// that are no link at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/mumble/MumbleLink.h"
#include "engine/client/mumble/tests/LinkObject.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"

namespace {

using MumbleTest::LinkName;
using MumbleTest::LinkObject;

constexpr float kScale = 0.0254f;
// Absorbs the rounding of the sines and cosines, which leave a tiny remainder where the tables
// below have 0.
constexpr float kTolerance = 1e-5f;

// Sets a cvar as the client's start would: the latched C view takes the value at registration.
void SetCvar(const char* name, const char* value, int flags) {
  Cvar_Set(name, value);
  Cvar_Get(name, value, flags);
}

// Writes straight into the raw player state at the offsets PoseOf reads: the origin at 0 and the
// view angles at 100, each three floats, hence 12 bytes.
void SetPlayer(const float origin[3], const float angles[3]) {
  std::memcpy(cl.snap.ps.bytes, origin, 12);
  std::memcpy(cl.snap.ps.bytes + 100, angles, 12);
}

// Each test starts with the link switched on, the scale at 0.0254 and a zeroed client state, but
// unlinked: the tests call CL_MumbleLink themselves once their object exists.
class MumbleLink : public testing::Test {
 protected:
  MumbleLink() {
    SetCvar("cl_useMumble", "1", Cvar::LATCH_LEGACY);
    SetCvar("cl_mumbleScale", "0.0254", 0);
    cl = {};
  }
  ~MumbleLink() override {
    // The mapping belongs to the process, not to the fixture, so it must be closed here or the
    // next test would start linked. The test's own LinkObject is already gone by then, which does
    // no harm: a mapping outlives the removal of its name.
    CL_MumbleUnlink();
    SetCvar("cl_useMumble", "0", Cvar::LATCH_LEGACY);
    cl = {};
  }
};

// Reads the nine floats in the order StorePose writes them, the offset moving 4 bytes at a time
// through all three vectors.
void ExpectPose(const LinkObject& object, std::size_t offset, const Mumble::Pose& pose) {
  const float* vectors[] = {pose.position, pose.front, pose.top};
  for (const float* vector : vectors) {
    for (int i = 0; i < 3; ++i, offset += 4) EXPECT_FLOAT_EQ(object.Float(offset), vector[i]);
  }
}

TEST(MumblePose, AnglesBecomeFrontAndTopInMumbleAxes) {
  // The sine and cosine of 45 degrees, for the case that looks halfway up.
  const float half = std::sqrt(0.5f);
  struct Case {
    const char* what;
    float angles[3];
    float front[3];
    float top[3];
  };
  // Angles are pitch, yaw and roll in degrees, while front and top are already in Mumble's order.
  // A yaw of 90 faces the game's +y, which comes third there, so front is {0, 0, 1}; a positive
  // pitch looks down, so 90 gives {0, -1, 0}.
  const Case cases[] = {
      {"level, along +x", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {"turned left to +y", {0, 90, 0}, {0, 0, 1}, {0, 1, 0}},
      {"looking straight down", {90, 0, 0}, {0, -1, 0}, {1, 0, 0}},
      {"rolled to the right", {0, 0, 90}, {1, 0, 0}, {0, 0, -1}},
      {"up and back", {-45, 180, 0}, {-half, half, 0}, {half, half, 0}},
  };
  const float origin[3] = {100, 200, 300};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    playerState_t ps{};
    std::memcpy(ps.bytes, origin, sizeof(origin));
    std::memcpy(ps.bytes + 100, c.angles, sizeof(c.angles));
    const Mumble::Pose pose = Mumble::PoseOf(ps, kScale);
    // Mumble's y is up: the game's z.
    EXPECT_NEAR(pose.position[0], 2.54f, kTolerance);
    // The second number is the origin's third: 300 * 0.0254 = 7.62, while 200 * 0.0254 = 5.08
    // moves to the end.
    EXPECT_NEAR(pose.position[1], 7.62f, kTolerance);
    EXPECT_NEAR(pose.position[2], 5.08f, kTolerance);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(pose.front[i], c.front[i], kTolerance) << i;
      EXPECT_NEAR(pose.top[i], c.top[i], kTolerance) << i;
    }
  }
}

TEST_F(MumbleLink, LinkClearsTheBlockAndNamesTheGame) {
  LinkObject object(Mumble::kLinkSize);
  ASSERT_EQ(CL_MumbleLink(), 0);
  EXPECT_TRUE(CL_MumbleLinked());
  const std::string name = "Brindlemarch";
  for (std::size_t i = 0; i < Mumble::kLinkSize; i += 4) {
    // Below the name's offset this unsigned subtraction wraps to a huge number, so inName compares
    // the offset as well. The twelve letters take the words at 44 to 88; every other word must be
    // 0, which also shows that the 0xAB pattern was cleared.
    const std::size_t character = (i - Mumble::kNameOffset) / 4;
    const bool inName = i >= Mumble::kNameOffset && character < name.size();
    EXPECT_EQ(object.Word(i), inName ? uint32_t(name[character]) : 0u) << "at " << i;
  }
}

TEST_F(MumbleLink, EachFrameWritesVersionTickAndPoseTwice) {
  LinkObject object(Mumble::kLinkSize);
  ASSERT_EQ(CL_MumbleLink(), 0);
  const float origin[3] = {-64, 512, 40};
  const float angles[3] = {30, -120, 10};
  SetPlayer(origin, angles);
  // A scale of one half is exact in binary, so the positions below carry no rounding: -64, 512, 40
  // becomes -32, 20, 256 with the last two swapped.
  SetCvar("cl_mumbleScale", "0.5", 0);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto wallClock =
      uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  CL_UpdateMumble();

  EXPECT_EQ(object.Word(Mumble::kVersionOffset), Mumble::kLinkVersion);
  // The clock was read before the update, so the difference is the time elapsed since. Being
  // unsigned, it stays small even if the tick wraps between the two readings, and a tick earlier
  // than the reading would come out huge and fail.
  EXPECT_LT(object.Word(Mumble::kTickOffset) - wallClock, 5000u);
  const Mumble::Pose pose = Mumble::PoseOf(cl.snap.ps, 0.5f);
  EXPECT_FLOAT_EQ(pose.position[0], -32.0f);
  EXPECT_FLOAT_EQ(pose.position[1], 20.0f);
  EXPECT_FLOAT_EQ(pose.position[2], 256.0f);
  ExpectPose(object, Mumble::kAvatarOffset, pose);
  ExpectPose(object, Mumble::kCameraOffset, pose);
  // A frame must leave the name alone, although it lies between the two poses.
  EXPECT_EQ(object.Word(Mumble::kNameOffset), uint32_t('B'));
  // The camera pose covers bytes 1068 to 1103; from 1104 to the end the block must still be as the
  // link cleared it.
  for (std::size_t i = Mumble::kCameraOffset + 36; i < Mumble::kLinkSize; ++i) {
    ASSERT_EQ(object.Bytes()[i], 0) << "at " << i;
  }
}

TEST_F(MumbleLink, NothingIsWrittenWhenOffOrAfterUnlinking) {
  LinkObject object(Mumble::kLinkSize);
  ASSERT_EQ(CL_MumbleLink(), 0);
  const float origin[3] = {1, 2, 3};
  const float angles[3] = {0, 45, 0};
  SetPlayer(origin, angles);
  SetCvar("cl_useMumble", "0", Cvar::LATCH_LEGACY);
  CL_UpdateMumble();
  // The link zeroes the version and only a frame sets it, so this word tells whether a frame was
  // written.
  EXPECT_EQ(object.Word(Mumble::kVersionOffset), 0u);

  // With the cvar on again, only the missing mapping can hold the next update back.
  SetCvar("cl_useMumble", "1", Cvar::LATCH_LEGACY);
  CL_MumbleUnlink();
  EXPECT_FALSE(CL_MumbleLinked());
  CL_UpdateMumble();
  EXPECT_EQ(object.Word(Mumble::kVersionOffset), 0u);

  // The next connection links again.
  ASSERT_EQ(CL_MumbleLink(), 0);
  CL_UpdateMumble();
  EXPECT_EQ(object.Word(Mumble::kVersionOffset), Mumble::kLinkVersion);
}

TEST_F(MumbleLink, MissingSmallOrForeignObjectsAreNoLink) {
  struct Case {
    const char* what;
    std::size_t size;  // 0: no object at all
    bool foreign;
  };
  // Size 0 is taken to mean no object, so the empty case uses one byte, which can also be mapped
  // and filled with the pattern.
  const Case cases[] = {
      {"no running Mumble", 0, false},
      {"an empty object", 1, false},
      {"one byte short", Mumble::kLinkSize - 1, false},
      {"another user's", Mumble::kLinkSize, true},
  };
  const float origin[3] = {1, 2, 3};
  const float angles[3] = {0, 0, 0};
  SetPlayer(origin, angles);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<LinkObject> object;
    if (c.size == 0) {
      // Removes a block that an earlier, interrupted run may have left under the same name.
      shm_unlink(LinkName().c_str());
    } else {
      object = std::make_unique<LinkObject>(c.size);
    }
    if (c.foreign) {
      // Only root can hand an object to another user.
      if (getuid() != 0) continue;
      ASSERT_EQ(fchown(object->Fd(), 65534, 65534), 0) << std::strerror(errno);
    }
    EXPECT_EQ(CL_MumbleLink(), -1);
    EXPECT_FALSE(CL_MumbleLinked());
    // An update after a refused link must pass quietly, without touching a block that is not
    // there.
    CL_UpdateMumble();
    if (object) {
      // Never mapped: what the object held stays.
      EXPECT_EQ(object->Bytes()[0], 0xAB);
      EXPECT_EQ(object->Bytes()[c.size - 1], 0xAB);
    }
  }
}

TEST_F(MumbleLink, ValueTwoPrintsThePoseEachFrameLinkedOrNot) {
  const float origin[3] = {100, 200, 300};
  const float angles[3] = {0, 90, 0};
  SetPlayer(origin, angles);
  SetCvar("cl_useMumble", "2", Cvar::LATCH_LEGACY);
  std::vector<std::string> printed;
  // The unlinked round has to come first: nothing unlinks between the rounds, so the mapping made
  // in the second lasts until the fixture is destroyed.
  for (bool linked : {false, true}) {
    std::unique_ptr<LinkObject> object;
    if (linked) {
      object = std::make_unique<LinkObject>(Mumble::kLinkSize);
      ASSERT_EQ(CL_MumbleLink(), 0);
    }
    testing::internal::CaptureStderr();
    // Two updates with the same pose must give two lines, so the printing does not depend on a
    // change.
    CL_UpdateMumble();
    CL_UpdateMumble();
    std::fflush(stderr);
    printed.push_back(testing::internal::GetCapturedStderr());
  }
  for (const std::string& text : printed) {
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    const std::string first = text.substr(0, text.find('\n') + 1);
    // Nine numbers in three groups of three.
    float numbers[9];
    ASSERT_EQ(std::sscanf(first.c_str(), "%f %f %f, %f %f %f, %f %f %f", &numbers[0], &numbers[1],
                          &numbers[2], &numbers[3], &numbers[4], &numbers[5], &numbers[6],
                          &numbers[7], &numbers[8]),
              9)
        << first;
    // The origin scaled by the fixture's 0.0254 with y and z swapped, then front and top for a yaw
    // of 90. The text has six decimals, so its rounding stays well within the tolerance.
    const float expected[9] = {2.54f, 7.62f, 5.08f, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(numbers[i], expected[i], kTolerance) << i;
  }
}

}  // namespace
