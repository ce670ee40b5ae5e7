// What the system plays, found in the file that OpenAL Soft's wave backend writes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "WavWriter.h"
#include "engine/audio/Audio.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/samples/Sample.h"
#include "engine/audio/samples/SampleRegistry.h"
#include "engine/audio/tests/AudioTestSupport.h"

namespace {

// Set before the tests run, so that Audio::Init opens the device that writes a file.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::WAVE);

constexpr double kToneFrequency = 1000;
constexpr std::uint32_t kToneRate = 22050;
constexpr double kToneSeconds = 0.4;
constexpr double kMixRate = 48000;

class WaveOutput : public AudioTest::AudioPakTest {};

// Plays 0.4 s of a 1000 Hz tone, 8820 frames at 22050 Hz, then measures its length and pitch in
// the mixed file. At 48000 Hz it should cover about 19200 frames.
TEST_F(WaveOutput, RegisteredToneIsPlayed) {
  WavWriter::WavFile tone;
  tone.sampleRate = kToneRate;
  tone.samples =
      WavWriter::Tone16(kToneFrequency, kToneRate, std::uint32_t(kToneRate * kToneSeconds), 1, 0.8);
  AddPak("base",
         {{"sound/null.wav", AudioTest::SilentWav()}, {"sound/tone.wav", WavWriter::Write(tone)}});
  LoadPaks({"base"});

  ASSERT_TRUE(Audio::Init());
  std::shared_ptr<Audio::Sample> sample =
      Audio::GetSampleFromHandle(Audio::RegisterSFX("sound/tone"));
  ASSERT_TRUE(sample->IsLoaded());
  // Some silence before and after the tone; the mixer runs in real time.
  auto pace = [](int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      Audio::Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  pace(10);
  Audio::AL::Source& source = Audio::GetSourceSlot(0).source;
  source.SetBuffer(sample->GetBuffer());
  source.Play();
  // Waits at most 300 steps of 10 ms, so a source that does not stop fails the test instead of
  // hanging it.
  for (int frame = 0; frame < 300 && !source.IsStopped(); ++frame) pace(1);
  EXPECT_TRUE(source.IsStopped());
  pace(20);
  // Closes the device before the file is read, so that the backend has finished writing it.
  Audio::Shutdown();

  std::vector<std::int16_t> mix =
      WavWriter::ReadSamples16(FsTest::ReadDiskFile(AudioTest::WaveFilePath()));
  ASSERT_GT(mix.size(), std::size_t(kMixRate));
  // The left channel, and where it is loud.
  std::vector<double> left;
  // The mix is interleaved stereo, so each second value belongs to the left channel.
  for (std::size_t i = 0; i < mix.size(); i += 2) left.push_back(mix[i]);
  double peak = 0;
  for (double value : left) peak = std::max(peak, std::abs(value));
  ASSERT_GT(peak, 1000);
  // Starts reversed so that the first loud frame sets both ends. The peak itself passes the
  // threshold, so there is at least one.
  std::size_t first = left.size(), last = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) > peak / 4) {
      first = std::min(first, i);
      last = i;
    }
  }
  EXPECT_NEAR((last - first) / kMixRate, kToneSeconds, 0.02);
  // 4800 frames, a tenth of a second, starting 2000 frames into the tone to stay clear of its
  // ends.
  std::vector<double> middle(left.begin() + std::ptrdiff_t(first + 2000),
                             left.begin() + std::ptrdiff_t(first + 6800));
  EXPECT_NEAR(AudioTest::DominantFrequency(middle, kMixRate, 500, 2000, 10), kToneFrequency, 10);
}

}  // namespace
