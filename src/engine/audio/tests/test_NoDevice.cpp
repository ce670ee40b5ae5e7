// The audio system when OpenAL Soft has no backend that opens a device.
#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/samples/SampleRegistry.h"
#include "engine/audio/tests/AudioTestSupport.h"

namespace {

// One test starts the audio system twice with no usable output and checks that each attempt fails
// with a single warning and leaves the calls after it without effect. The backend is chosen while
// namespace-scope objects are initialised, so it is settled before the test body runs.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NONE);

class NoDevice : public AudioTest::AudioPakTest {};

TEST_F(NoDevice, InitFailsAndEveryEntryPointIsInert) {
  AddPak("base", {{"sound/null.wav", AudioTest::SilentWav()}});
  LoadPaks({"base"});
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Emptied per round, so the warning count is 1 and not 2 on the second attempt.
    capture_.Clear();
    EXPECT_FALSE(Audio::Init());
    EXPECT_EQ(capture_.CountContaining("Warn: Could not open an OpenAL device."), 1);
    EXPECT_EQ(capture_.CountContaining("OpenAL System Info"), 0);
    Audio::Update();
    Audio::StopAllSounds();
    Audio::BeginRegistration();
    EXPECT_EQ(Audio::RegisterSFX("sound/null"), 0);
    Audio::EndRegistration();
    EXPECT_TRUE(Audio::GetRegisteredSampleNames().empty());
    EXPECT_FALSE(Audio::AreSourcesInitialized());
    Audio::Shutdown();
  }
  EXPECT_EQ(Cvar::GetValue("audio.al.availableDevices"), "");
}

}  // namespace
