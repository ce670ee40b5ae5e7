/*
 * Tests the OpenAL wrappers on a real device and context of the null backend, comparing their
 * results with direct OpenAL queries. The fixture's tests share that device and context, and also
 * OpenAL's error flag and the call-checking switch, which the fixture resets around each test.
 * AL_ALEXT_PROTOTYPES has to precede efx.h, which then declares functions such as alIsEffect that
 * the move checks take by address.
 */
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "engine/audio/al/ALDevice.h"
#include "engine/audio/al/ALError.h"
#include "engine/audio/al/ALObjects.h"
#include "engine/audio/tests/AudioTestSupport.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

// Initialised before main runs, so the environment is set before the first device is opened and
// OpenAL Soft reads its configuration.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

using namespace Audio;

// One device and context for the whole program: the wrappers need a current context.
class ALLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    device_ = new AL::Device(AL::OpenDefaultDevice());
    ASSERT_TRUE(*device_);
    context_ = new AL::Context(AL::Context::Create(*device_));
    ASSERT_TRUE(*context_);
    context_->MakeCurrent();
  }
  // The context was created on the device, so it has to go first.
  static void TearDownTestSuite() {
    delete context_;
    delete device_;
  }
  void SetUp() override {
    Cvar::SetValue("logs.suppression.enabled", "off");
    // OpenAL keeps an error until it is read; one left by an earlier test would otherwise be
    // blamed on this test's first check.
    alGetError();
  }
  // The switch outlives the test, so it is turned off even when a failed assertion ends the test
  // early.
  void TearDown() override { AL::checkAllCalls.Set(false); }

  static AL::Device* device_;
  static AL::Context* context_;
  TestSupport::CaptureTarget capture_;
};
AL::Device* ALLayer::device_ = nullptr;
AL::Context* ALLayer::context_ = nullptr;

// A copy would give one name two owners that both delete it, hence no copying; moves must not
// throw.
template <typename T>
constexpr bool kMoveOnly =
    !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
    std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>;
static_assert(kMoveOnly<AL::Buffer> && kMoveOnly<AL::Source> && kMoveOnly<AL::Effect> &&
              kMoveOnly<AL::EffectSlot> && kMoveOnly<AL::Device> && kMoveOnly<AL::Context>);

// Moving hands the name over; the moved-from owner holds 0 and deletes nothing; assigning over an
// owner deletes what it held.
template <typename T>
void CheckMoves(ALboolean (*isAlive)(ALuint)) {
  T first;
  const unsigned name = first.Name();
  ASSERT_NE(name, 0u);
  EXPECT_TRUE(isAlive(name));
  T second(std::move(first));
  EXPECT_EQ(first.Name(), 0u);
  EXPECT_EQ(second.Name(), name);
  { T dropped(std::move(first)); }
  // The owner just destroyed was built from an empty one, so it held 0 and left the name alone.
  EXPECT_TRUE(isAlive(name));
  T third;
  const unsigned old = third.Name();
  // Three effects are checked: the source of the move is emptied, the target takes its name, and
  // the name the target held before is deleted.
  third = std::move(second);
  EXPECT_EQ(second.Name(), 0u);
  EXPECT_EQ(third.Name(), name);
  EXPECT_FALSE(isAlive(old));
  EXPECT_TRUE(isAlive(name));
  { T gone(std::move(third)); }
  // The name dies with its last owner, after passing through first, second, third and gone.
  EXPECT_FALSE(isAlive(name));
}

TEST_F(ALLayer, WrappersMoveTheirNames) {
  // The first four classes share one template; Device and Context have no integer name or alIs
  // query, so they get checks of their own.
  const struct {
    const char* what;
    void (*check)();
  } classes[] = {
      {"Buffer", [] { CheckMoves<AL::Buffer>(alIsBuffer); }},
      {"Source", [] { CheckMoves<AL::Source>(alIsSource); }},
      {"Effect", [] { CheckMoves<AL::Effect>(alIsEffect); }},
      {"EffectSlot", [] { CheckMoves<AL::EffectSlot>(alIsAuxiliaryEffectSlot); }},
      {"Device",
       [] {
         AL::Device first = AL::OpenDefaultDevice();
         ALCdevice* raw = first.Get();
         AL::Device second(std::move(first));
         EXPECT_FALSE(first);
         EXPECT_EQ(second.Get(), raw);
         { AL::Device dropped(std::move(first)); }
         // Still open: a context can be made on it.
         AL::Context context = AL::Context::Create(second);
         EXPECT_TRUE(context);
       }},
      {"Context",
       [] {
         // A device of its own: OpenAL Soft 1.19 crashes when a second context asks a device
         // that has one for its sends.
         AL::Device device = AL::OpenDefaultDevice();
         AL::Context first = AL::Context::Create(device);
         AL::Context second(std::move(first));
         EXPECT_FALSE(first);
         EXPECT_TRUE(second);
         { AL::Context dropped(std::move(first)); }
         second.MakeCurrent();
         EXPECT_NE(alcGetCurrentContext(), nullptr);
         // Later tests need a current context, and second is destroyed when this block ends, so
         // the suite's context is put back first.
         context_->MakeCurrent();
       }},
  };
  for (const auto& entry : classes) {
    SCOPED_TRACE(entry.what);
    entry.check();
  }
}

// Silence of size bytes. The size is not tied to depth or channels, so a caller can ask for an
// incomplete last sample, such as 47 bytes of 16-bit data.
AudioData Pcm(int byteDepth, int channels, int size) {
  AudioData data;
  data.sampleRate = 22050;
  data.byteDepth = byteDepth;
  data.numberOfChannels = channels;
  data.size = size;
  data.rawSamples.assign(std::size_t(size), '\0');
  return data;
}

ALint BufferInt(const AL::Buffer& buffer, ALenum property) {
  // A failed query leaves the value untouched, so -1 shows up as a mismatch.
  ALint value = -1;
  alGetBufferi(buffer.Name(), property, &value);
  return value;
}

TEST_F(ALLayer, FeedFormats) {
  const struct {
    int byteDepth, channels;
    int error;
    ALint bits, alChannels;
  } cases[] = {
      {1, 1, 0, 8, 1},
      {1, 2, 0, 8, 2},
      {2, 1, 0, 16, 1},
      {2, 2, 0, 16, 2},
      // No OpenAL format: nothing is uploaded.
      {1, 3, AL_INVALID_VALUE, 0, 0},
      {2, 3, AL_INVALID_VALUE, 0, 0},
      {3, 1, AL_INVALID_VALUE, 0, 0},
      {0, 0, AL_INVALID_VALUE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.byteDepth << " channels " << c.channels);
    AL::Buffer buffer;
    // 48 bytes is a whole number of frames for every nonzero format here, for example 12 frames of
    // 16-bit stereo or 8 of 16-bit with three channels, so a refusal is due to the format and not
    // the length.
    EXPECT_EQ(buffer.Feed(Pcm(c.byteDepth, c.channels, 48)), c.error);
    // A buffer that was never filled has size 0, which shows that a refused format uploaded
    // nothing.
    EXPECT_EQ(BufferInt(buffer, AL_SIZE), c.error == 0 ? 48 : 0);
    if (c.error == 0) {
      EXPECT_EQ(BufferInt(buffer, AL_BITS), c.bits);
      EXPECT_EQ(BufferInt(buffer, AL_CHANNELS), c.alChannels);
    }
  }
  // A size past the samples is refused too.
  AudioData tooLong = Pcm(2, 1, 48);
  // Claims 50 bytes while rawSamples holds 48; an upload of that size would read past the end of
  // the vector.
  tooLong.size = 50;
  AL::Buffer buffer;
  EXPECT_EQ(buffer.Feed(tooLong), AL_INVALID_VALUE);
  // With checking off, refusals are reported through the return value alone and nothing is logged.
  EXPECT_EQ(capture_.Lines().size(), 0u);
}

TEST_F(ALLayer, CheckingAllCalls) {
  // OpenAL Soft refuses 16-bit data of odd length.
  const AudioData odd = Pcm(2, 1, 47);
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "on" : "off");
    AL::checkAllCalls.Set(check);
    capture_.Clear();
    AL::Buffer buffer;
    // The error is returned in both passes; the switch decides only whether it is logged as well.
    EXPECT_EQ(buffer.Feed(odd), AL_INVALID_VALUE);
    EXPECT_EQ(capture_.CountContaining("Unhandled OpenAL error: Invalid value"), check ? 1 : 0);
    EXPECT_EQ(capture_.CountContaining("on line"), 0);
    // An error left by an earlier call is reported by the next wrapper only while checking.
    alGetSourcei(0, AL_SOURCE_STATE, nullptr);
    AL::Source source;
    source.Play();
    EXPECT_EQ(capture_.CountContaining("Unhandled OpenAL error on line "), check ? 1 : 0);
    // While checking, the wrapper has already read and thereby cleared the error. Otherwise it is
    // still pending, and this read clears it before the second pass.
    EXPECT_EQ(alGetError(), check ? AL_NO_ERROR : AL_INVALID_NAME);
  }
  AL::checkAllCalls.Set(false);
  alGetSourcei(0, AL_SOURCE_STATE, nullptr);
  capture_.Clear();
  // CheckError reads the error even with the switch off. Passing -1 returns the code without
  // logging, and the read clears the flag, so the next call finds 0.
  EXPECT_EQ(AL::CheckError(-1), AL_INVALID_NAME);
  EXPECT_EQ(AL::CheckError(7), 0);
  alGetSourcei(0, AL_SOURCE_STATE, nullptr);
  EXPECT_EQ(AL::CheckError(7), AL_INVALID_NAME);
  // Of the three calls only the last logs: the first was given -1 and the second found no error.
  EXPECT_EQ(capture_.Lines().size(), 1u);
  EXPECT_EQ(capture_.CountContaining("Unhandled OpenAL error on line 7: Invalid name"), 1);
}

// Needs no device, so it does without the fixture. 0xA006 is one past AL_OUT_OF_MEMORY, the
// highest code with a text.
TEST(ALErrors, Names) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "No Error"},
      {AL_INVALID_NAME, "Invalid name"},
      {AL_INVALID_ENUM, "Invalid enum"},
      {AL_INVALID_VALUE, "Invalid value"},
      {AL_INVALID_OPERATION, "Invalid operation"},
      {AL_OUT_OF_MEMORY, "Out of memory"},
      {0xA006, "Unknown OpenAL error"},
      {-1, "Unknown OpenAL error"},
  };
  for (const auto& c : cases) EXPECT_EQ(AL::ErrorToString(c.code), c.text) << c.code;
}

ALint SourceInt(const AL::Source& source, ALenum property) {
  ALint value = -1;
  alGetSourcei(source.Name(), property, &value);
  return value;
}

TEST_F(ALLayer, RemoveAllQueuedBuffers) {
  AL::Buffer attached;
  ASSERT_EQ(attached.Feed(Pcm(2, 1, 64)), 0);
  AL::Source staticSource;
  staticSource.SetBuffer(attached);
  // A buffer attached with SetBuffer is not a queued one, so the call must leave both the source
  // type and the attachment as they are.
  staticSource.RemoveAllQueuedBuffers();
  EXPECT_EQ(SourceInt(staticSource, AL_SOURCE_TYPE), AL_STATIC);
  EXPECT_EQ(SourceInt(staticSource, AL_BUFFER), ALint(attached.Name()));

  AL::Source streaming;
  std::vector<unsigned> names;
  for (int i = 0; i < 3; ++i) {
    AL::Buffer buffer;
    ASSERT_EQ(buffer.Feed(Pcm(2, 1, 64)), 0);
    // Noted before the move, after which buffer holds 0 and the name could no longer be looked up.
    names.push_back(buffer.Name());
    streaming.QueueBuffer(std::move(buffer));
    EXPECT_EQ(buffer.Name(), 0u);
  }
  EXPECT_EQ(streaming.GetNumQueuedBuffers(), 3);
  streaming.Play();
  // OpenAL unqueues only processed buffers, and stopping a source marks its whole queue as
  // processed. That is why the playing source is expected to be stopped afterwards.
  streaming.RemoveAllQueuedBuffers();
  EXPECT_EQ(streaming.GetNumQueuedBuffers(), 0);
  EXPECT_TRUE(streaming.IsStopped());
  // Queueing gave the buffers away, so removing them from the queue must delete them too.
  for (unsigned name : names) EXPECT_FALSE(alIsBuffer(name)) << name;

  // PopBuffer hands an owner back.
  AL::Buffer again;
  ASSERT_EQ(again.Feed(Pcm(2, 1, 64)), 0);
  const unsigned name = again.Name();
  streaming.QueueBuffer(std::move(again));
  {
    // The source is stopped, so the newly queued buffer counts as processed and can be taken off
    // without playing. Its new owner deletes it at the end of this scope.
    AL::Buffer popped = streaming.PopBuffer();
    EXPECT_EQ(popped.Name(), name);
  }
  EXPECT_FALSE(alIsBuffer(name));
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// alcGetString can return null, for example when there is no default device, and a std::string
// must not be built from null.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

TEST_F(ALLayer, SystemInfo) {
  std::string devices, captureDevices;
  for (const std::string& name : AL::GetDeviceNames()) devices += "   - " + name + "\n";
  for (const std::string& name : AL::GetCaptureDeviceNames())
    captureDevices += "   - " + name + "\n";
  const std::string common =
      "OpenAL System Info:\n"
      " - Vendor: " +
      Text(alGetString(AL_VENDOR)) +
      "\n"
      " - Version: " +
      Text(alGetString(AL_VERSION)) +
      "\n"
      " - Renderer: " +
      Text(alGetString(AL_RENDERER)) +
      "\n"
      " - AL Extensions: " +
      Text(alGetString(AL_EXTENSIONS)) + "\n";
  // These queries take a null device, so this part of the text is the same with or without an open
  // one.
  const std::string lists =
      " - Available Devices: \n" + devices +
      " - Default Device: " + Text(alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER)) +
      "\n"
      " - Available Capture Devices: \n" +
      captureDevices + " - Default Capture Device: " +
      Text(alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER)) + "\n";
  const std::string withDevice =
      " - ALC Extensions: " + Text(alcGetString(device_->Get(), ALC_EXTENSIONS)) +
      "\n"
      " - Using Device: " +
      Text(alcGetString(device_->Get(), ALC_ALL_DEVICES_SPECIFIER)) + "\n";
  // The device's own lines belong between the common part and the lists; without a device they are
  // left out entirely.
  EXPECT_EQ(AL::GetSystemInfo(device_, nullptr), common + withDevice + lists);
  EXPECT_EQ(AL::GetSystemInfo(nullptr, nullptr), common + lists);
  // Guards the comparisons above, which would also pass if the device list were empty on both
  // sides.
  EXPECT_FALSE(AL::GetDeviceNames().empty());
}

}  // namespace
