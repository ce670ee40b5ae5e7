/*
 * Starts, restarts and shuts down the audio system on the null output backend and checks what a
 * caller can observe from outside. Each test gets a fixture that loads one package with the
 * default sample, then calls Audio::Init itself. Results are read from three places: the current
 * ALC context, the Cvar values and the lines in capture_, whose counts add up from the last Clear.
 * Shutdown has to come before the base fixture is torn down, and a device name set by one test has
 * to be reset for the next.
 */
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/audio/al/ALDevice.h"
#include "engine/audio/effects/Reverb.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/samples/SampleRegistry.h"
#include "engine/audio/tests/AudioTestSupport.h"

namespace {

const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

// The audio system on packages that provide the default sample.
class AudioSystem : public AudioTest::AudioPakTest {
 protected:
  void SetUp() override {
    AudioPakTest::SetUp();
    AddPak("base", {{"sound/null.wav", AudioTest::SilentWav()}});
    LoadPaks({"base"});
  }
  void TearDown() override {
    Audio::Shutdown();
    Cvar::SetValue("audio.al.device", "");
    AudioPakTest::TearDown();
  }
};

// The second Init must return true without doing the work again: the context pointer stays the
// same and the log still shows a single start and a single sample load.
TEST_F(AudioSystem, InitOnce) {
  ASSERT_TRUE(Audio::Init());
  ALCcontext* context = alcGetCurrentContext();
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(Audio::Init());
  EXPECT_EQ(alcGetCurrentContext(), context);
  EXPECT_EQ(capture_.CountContaining("OpenAL System Info:"), 1);
  EXPECT_EQ(capture_.CountContaining("Loading Sample 'sound/null'"), 1);
  EXPECT_EQ(capture_.CountContaining("Warn"), 0);
  EXPECT_TRUE(Audio::AreSourcesInitialized());
  for (int index : {0, Audio::kNumSources - 1}) {
    EXPECT_TRUE(alIsSource(Audio::GetSourceSlot(index).source.Name()));
  }
}

// The total number of warnings is compared as well as the specific message, so a device name that
// falls back to the default may log that one warning and nothing else.
TEST_F(AudioSystem, DeviceNames) {
  const struct {
    const char* device;
    int warnings;
  } cases[] = {{"", 0}, {"no such device", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Cvar::SetValue("audio.al.device", c.device);
    capture_.Clear();
    ASSERT_TRUE(Audio::Init());
    EXPECT_EQ(capture_.CountContaining("Could not open OpenAL device '" + std::string(c.device) +
                                       "', trying the default device."),
              c.warnings);
    EXPECT_EQ(capture_.CountContaining("Warn"), c.warnings);
    Audio::Shutdown();
  }
}

TEST_F(AudioSystem, DeviceChangesWaitForTheNextStart) {
  ASSERT_TRUE(Audio::Init());
  Cvar::SetValue("audio.al.device", "no such device");
  EXPECT_EQ(capture_.CountContaining("trying the default device"), 0);
  ASSERT_TRUE(Audio::Init());
  EXPECT_EQ(capture_.CountContaining("trying the default device"), 0);
  Audio::Shutdown();
  ASSERT_TRUE(Audio::Init());
  EXPECT_EQ(capture_.CountContaining("trying the default device"), 1);
}

TEST_F(AudioSystem, DeviceListCvars) {
  ASSERT_TRUE(Audio::Init());
  std::string devices, captureDevices;
  for (const std::string& name : Audio::AL::GetDeviceNames()) devices += name + "\n";
  for (const std::string& name : Audio::AL::GetCaptureDeviceNames()) captureDevices += name + "\n";
  EXPECT_FALSE(devices.empty());
  // Every name is followed by a newline, the last one included, so two devices "a" and "b" are
  // expected as "a\nb\n".
  EXPECT_EQ(Cvar::GetValue("audio.al.availableDevices"), devices);
  EXPECT_EQ(Cvar::GetValue("audio.al.availableCaptureDevices"), captureDevices);
  // Read-only from the console and the configuration.
  for (const char* name : {"audio.al.availableDevices", "audio.al.availableCaptureDevices"}) {
    Cvar::SetValue(name, "mine");
    EXPECT_NE(Cvar::GetValue(name), "mine") << name;
  }
}

TEST_F(AudioSystem, RestartRebuilds) {
  ASSERT_TRUE(Audio::Init());
  const Audio::AL::ReverbPreset* preset = Audio::GetReverbPreset("generic");
  ASSERT_NE(preset, nullptr);
  Audio::Shutdown();
  EXPECT_FALSE(Audio::IsSampleRegistryActive());
  EXPECT_FALSE(Audio::AreSourcesInitialized());
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  // With the system down, these calls must do no harm, and registering a sample gives handle 0.
  Audio::Shutdown();
  Audio::Update();
  Audio::StopAllSounds();
  EXPECT_EQ(Audio::RegisterSFX("sound/null"), 0);

  ASSERT_TRUE(Audio::Init());
  EXPECT_TRUE(Audio::IsSampleRegistryActive());
  EXPECT_TRUE(Audio::AreSourcesInitialized());
  EXPECT_EQ(Audio::GetReverbPreset("generic"), preset);
  // The log was not cleared in between, so the two loads are one for each Init.
  EXPECT_EQ(capture_.CountContaining("Loading Sample 'sound/null'"), 2);
  for (int frame = 0; frame < 3; ++frame) Audio::Update();
  Audio::StopAllSounds();
  EXPECT_EQ(capture_.CountContaining("Warn"), 0);
}

}  // namespace
