// What sounds, loops, music, streams and reverb sound like, in the file that OpenAL Soft's wave
// backend writes (48 kHz stereo). Each run starts the audio system, plays in real time for well
// under a second and stops it; levels are compared as ratios between runs.
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "engine/audio/effects/Reverb.h"
#include "engine/audio/playback/CaptureTest.h"
#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Music.h"
#include "engine/audio/playback/Streams.h"
#include "engine/audio/tests/PlaybackTestSupport.h"
#include "engine/core/Command.h"

namespace {

// A test describes its scene in a function, Play runs that scene through the whole audio system,
// and the wave file comes back as a Mix to be measured. Real-time playback does not start a sound
// at a fixed frame, so measurements are placed relative to the onset found in the mix. Settings
// are made before Play and hold for the later runs of the same test, which makes the order of runs
// and settings matter. The backend is chosen during static initialisation.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::WAVE);

using namespace AudioTest;

constexpr double kMixRate = 48000;
constexpr int kFrameMsec = 10;

// The two channels have equal length and hold 16-bit sample values as doubles, so thresholds and
// levels are on a scale up to 32768.
struct Mix {
  std::vector<double> left, right;

  // The first frame louder than threshold, or the end.
  std::size_t Onset(double threshold = 300) const {
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (std::abs(left[i]) > threshold || std::abs(right[i]) > threshold) return i;
    }
    // For a silent mix this equals the length, so callers check the onset against the size before
    // they measure.
    return left.size();
  }
  static double Rms(const std::vector<double>& channel, std::size_t from, std::size_t count) {
    double sum = 0;
    // The range is cut at the end of the channel, and an empty one gives 0 instead of a division
    // by zero.
    std::size_t end = std::min(channel.size(), from + count);
    for (std::size_t i = from; i < end; ++i) sum += channel[i] * channel[i];
    return end > from ? std::sqrt(sum / double(end - from)) : 0;
  }
  double Left(std::size_t from, std::size_t count) const { return Rms(left, from, count); }
  double Right(std::size_t from, std::size_t count) const { return Rms(right, from, count); }
  double Both(std::size_t from, std::size_t count) const {
    // The root mean square over both channels together: levels of 300 and 400 give 500 / 1.414,
    // about 354.
    return std::hypot(Left(from, count), Right(from, count)) / std::sqrt(2.0);
  }
  std::vector<double> Mono(std::size_t from, std::size_t count) const {
    std::vector<double> mono;
    for (std::size_t i = from; i < std::min(left.size(), from + count); ++i) {
      // A plain sum, not an average. That is enough for finding a frequency, but not for comparing
      // with Left or Right.
      mono.push_back(left[i] + right[i]);
    }
    return mono;
  }
};

// Seconds to frames of the mix: 0.05 becomes 2400.
std::size_t Frames(double seconds) { return std::size_t(seconds * kMixRate); }

class PlaybackWave : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    // The package is loaded here but audio is not started, since each Play starts and stops it.
    AddPak("base", {{"sound/null.wav", SilentWav()},
                    {"sound/tone.wav", ToneFile(1000, 0.3)},
                    {"sound/click.wav", ToneFile(1000, 0.01, 22050, 0.9)},
                    {"sound/low.wav", ToneFile(500, 0.25)},
                    {"sound/high.wav", ToneFile(1500, 0.1)}});
    LoadPaks({"base"});
  }

  // Starts the audio system, runs frames of 10 ms for the seconds (start() after a few silent
  // ones, every() each frame), stops it and reads what was mixed.
  Mix Play(const std::function<void()>& start, double seconds,
           const std::function<void()>& every = {}) {
    Mix mix;
    EXPECT_TRUE(Audio::Init());
    // An earlier failure in the same test also ends the run here. The empty mix then has its onset
    // at its end, which the callers' onset checks reject.
    if (testing::Test::HasFailure()) return mix;
    auto frame = [&] {
      // Runs before Update, so what it requests is handled in the same frame.
      if (every) every();
      Audio::Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMsec));
    };
    // About 50 ms of silence ahead of the sound. every() runs in these frames too, so a frame
    // counter includes them.
    for (int warmUp = 0; warmUp < 5; ++warmUp) frame();
    start();
    for (int elapsed = 0; elapsed < seconds * 1000; elapsed += kFrameMsec) frame();
    // OpenAL Soft completes the wave file when the device is closed, so reading has to wait until
    // after the shutdown.
    Audio::Shutdown();
    std::vector<std::int16_t> samples =
        WavWriter::ReadSamples16(FsTest::ReadDiskFile(WaveFilePath()));
    // Samples alternate left and right; an odd one at the end is dropped.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
      mix.left.push_back(samples[i]);
      mix.right.push_back(samples[i + 1]);
    }
    return mix;
  }
  Mix PlayAt(const float (&at)[3], const std::string& sound, double seconds) {
    // Registered inside the start function, because the audio system is not up until Play has
    // called Init.
    return Play([&] { Audio::StartSound(true, at, -1, Audio::RegisterSFX(sound)); }, seconds);
  }
  Mix PlayLocal(const std::string& sound, double seconds) {
    return Play([&] { Audio::StartLocalSound(Audio::RegisterSFX(sound)); }, seconds);
  }
  // The level of the reverb tail: from 30 ms to 400 ms after a click's onset.
  double Tail(const Mix& mix) {
    const std::size_t onset = mix.Onset();
    EXPECT_LT(onset, mix.left.size()) << "no click";
    // The click itself lasts 10 ms, so starting 30 ms after the onset leaves it out. If no click
    // was found, the range lies past the end and the level is 0.
    return mix.Both(onset + Frames(0.03), Frames(0.37));
  }
};

TEST_F(PlaybackWave, PanningAndDistance) {
  // Without reverb, the levels depend on the direct sound alone.
  Cvar::SetValue("audio.reverbIntensity", "0");
  const float right[3] = {200, 0, 0};
  Mix mix = PlayAt(right, "sound/tone", 0.4);
  std::size_t onset = mix.Onset();
  ASSERT_LT(onset, mix.left.size());
  // Skips the first 50 ms and measures 200 ms, which ends within the tone's 300 ms.
  const std::size_t from = onset + Frames(0.05), count = Frames(0.2);
  EXPECT_GT(mix.Right(from, count), 2 * mix.Left(from, count));

  // A default OpenAL listener looks along negative z, so both points are straight ahead. The near
  // one is at the reference distance of 120 and the far one at twice that, which should halve the
  // level: 120 / 240 = 0.5.
  const float near[3] = {0, 0, -120}, far[3] = {0, 0, -240};
  Mix nearMix = PlayAt(near, "sound/tone", 0.4);
  Mix farMix = PlayAt(far, "sound/tone", 0.4);
  const double nearLevel = nearMix.Both(nearMix.Onset() + Frames(0.05), count);
  // The lower threshold finds the onset of the quieter sound about as early as that of the near
  // one.
  const double farLevel = farMix.Both(farMix.Onset(100) + Frames(0.05), count);
  EXPECT_NEAR(farLevel / nearLevel, 0.5, 0.05);
  // In front: centred.
  EXPECT_NEAR(nearMix.Left(nearMix.Onset() + Frames(0.05), count) /
                  nearMix.Right(nearMix.Onset() + Frames(0.05), count),
              1.0, 0.05);
}

TEST_F(PlaybackWave, LocalSoundsAndMusicAreCentred) {
  const struct {
    const char* what;
    std::function<void()> start;
  } cases[] = {
      {"local", [] { Audio::StartLocalSound(Audio::RegisterSFX("sound/tone")); }},
      {"music", [] { Audio::StartMusic("sound/tone", ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Wherever the listener is.
    const float at[3] = {300, 100, 0};
    // Turned and moved away from the origin, so a sound placed in the world would lean to one
    // side.
    const float axis[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    Mix mix = Play(
        [&] {
          Audio::UpdateEntityPosition(1, at);
          Audio::UpdateListener(1, axis);
          c.start();
        },
        0.3);
    const std::size_t from = mix.Onset() + Frames(0.05), count = Frames(0.2);
    // Rules out silence, whose ratio would mean nothing.
    ASSERT_GT(mix.Both(from, count), 500);
    EXPECT_NEAR(mix.Left(from, count) / mix.Right(from, count), 1.0, 0.02);
  }
}

TEST_F(PlaybackWave, DopplerFollowsItsExaggeration) {
  Cvar::SetValue("audio.reverbIntensity", "0");
  const struct {
    const char* exaggeration;
    double frequency;
  } cases[] = {
      // Toward the listener at 2000 units per second, sound at 8940.104: f c / (c - k v).
      {"0", 1000},
      {"1", 1000 * 8940.104 / (8940.104 - 2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exaggeration);
    Cvar::SetValue("audio.dopplerExaggeration", c.exaggeration);
    Mix mix = Play(
        [] {
          // The position is recorded once and never advanced, so the source stays 200 units ahead
          // and the velocity shows in the pitch alone.
          const float at[3] = {0, 0, -200}, velocity[3] = {0, 0, 2000};
          Audio::UpdateEntityPosition(3, at);
          Audio::UpdateEntityVelocity(3, velocity);
          Audio::StartSound(false, at, 3, Audio::RegisterSFX("sound/tone"));
        },
        0.3);
    std::vector<double> middle = mix.Mono(mix.Onset() + Frames(0.05), Frames(0.1));
    EXPECT_NEAR(DominantFrequency(middle, kMixRate, 800, 1500, 5), c.frequency, 15);
  }
}

TEST_F(PlaybackWave, ReverbTails) {
  const float ahead[3] = {0, 0, -100};
  const double positioned = Tail(PlayAt(ahead, "sound/click", 0.5));
  const double local = Tail(PlayLocal("sound/click", 0.5));
  // Set after the two runs above, which need the reverb at its normal strength.
  Cvar::SetValue("audio.reverbIntensity", "0");
  const double withoutIntensity = Tail(PlayAt(ahead, "sound/click", 0.5));
  EXPECT_GT(positioned, 50);
  // A twentieth of the level is about 26 dB lower. It is a ratio, so it holds whatever the overall
  // volume is.
  EXPECT_LT(local, positioned / 20);
  EXPECT_LT(withoutIntensity, positioned / 20);
}

// One slot at a time gets a preset while the others are silenced, so a slot that is not connected
// to the source would leave its run without a tail.
TEST_F(PlaybackWave, EachReverbSlotAloneIsHeard) {
  const float ahead[3] = {0, 0, -100};
  for (int heard = 0; heard < Audio::kNumReverbSlots; ++heard) {
    SCOPED_TRACE(heard);
    const double tail = Tail(Play(
        [&] {
          for (int slot = 0; slot < Audio::kNumReverbSlots; ++slot) {
            Audio::SetReverb(slot, slot == heard ? "hangar" : "none", 1);
          }
          // Reverb ratios take effect in a frame, so one is run before the click starts.
          Audio::Update();
          Audio::StartSound(true, ahead, -1, Audio::RegisterSFX("sound/click"));
        },
        0.5));
    EXPECT_GT(tail, 50);
  }
  // The same scene with all slots silenced, to show that the tails above came from the slots.
  const double silent = Tail(Play(
      [&] {
        for (int slot = 0; slot < Audio::kNumReverbSlots; ++slot) {
          Audio::SetReverb(slot, "none", 1);
        }
        Audio::Update();
        Audio::StartSound(true, ahead, -1, Audio::RegisterSFX("sound/click"));
      },
      0.5));
  EXPECT_LT(silent, 5);
}

TEST_F(PlaybackWave, MusicLeadsInThenLoops) {
  // The first name plays once for its 0.25 seconds, then the second one repeats.
  Mix mix = Play([] { Audio::StartMusic("sound/low", "sound/high"); }, 0.7);
  const std::size_t onset = mix.Onset();
  ASSERT_LT(onset, mix.left.size());
  EXPECT_NEAR(
      DominantFrequency(mix.Mono(onset + Frames(0.05), Frames(0.15)), kMixRate, 300, 2000, 10), 500,
      10);
  // The loop of a tenth of a second, over and over.
  for (double at : {0.35, 0.5}) {
    SCOPED_TRACE(at);
    EXPECT_NEAR(
        DominantFrequency(mix.Mono(onset + Frames(at), Frames(0.08)), kMixRate, 300, 2000, 10),
        1500, 10);
  }
}

// A 16-bit mono chunk at 16 kHz. The size counts bytes: 0.1 seconds are 1600 samples and 3200
// bytes.
Audio::AudioData Tone(double frequency, double seconds) {
  Audio::AudioData data;
  data.sampleRate = 16000;
  data.byteDepth = 2;
  data.numberOfChannels = 1;
  std::string samples = WavWriter::Tone16(frequency, 16000, std::uint32_t(16000 * seconds), 1, 0.5);
  data.rawSamples.assign(samples.begin(), samples.end());
  data.size = int(samples.size());
  return data;
}

TEST_F(PlaybackWave, StreamRunsDryThenStartsAgain) {
  int frame = 0;
  bool releasedBetween = false;
  Mix mix = Play([] { Audio::FeedStream(0, Tone(700, 0.1)); }, 0.5,
                 [&] {
                   // Fed again once the first stream ended and was released.
                   if (++frame == 30) {
                     // Looked up before feeding, since the feed starts a new stream. Frame 30 is
                     // the 25th after the start, at least 240 ms in, while the first tone lasts
                     // 100 ms.
                     releasedBetween = !Audio::GetStream(0);
                     Audio::FeedStream(0, Tone(1200, 0.1));
                   }
                 });
  EXPECT_TRUE(releasedBetween);
  const std::size_t first = mix.Onset();
  ASSERT_LT(first, mix.left.size());
  EXPECT_NEAR(
      DominantFrequency(mix.Mono(first + Frames(0.02), Frames(0.06)), kMixRate, 500, 1500, 10), 700,
      10);
  // Silence after the first, then the second.
  EXPECT_LT(mix.Both(first + Frames(0.12), Frames(0.05)), 50);
  // The search for the second onset starts in the silence, past the samples of the first tone.
  std::size_t second = first + Frames(0.12);
  while (second < mix.left.size() && std::abs(mix.left[second]) < 300) ++second;
  ASSERT_LT(second, mix.left.size());
  EXPECT_NEAR(
      DominantFrequency(mix.Mono(second + Frames(0.02), Frames(0.06)), kMixRate, 500, 1500, 10),
      1200, 10);
}

}  // namespace

namespace {

TEST_F(PlaybackWave, CaptureTestWithTheWaveBackendAlone) {
  ASSERT_TRUE(Audio::Init());
  Cmd::ExecuteCommandLine("startSoundCaptureTest", false);
  EXPECT_EQ(capture_.CountContaining("Warn: Could not open the default OpenAL capture device."), 1);
  EXPECT_TRUE(Audio::IsCaptureTestRunning());
  // Running and having a device are separate: the test counts as started although nothing can be
  // captured.
  EXPECT_EQ(Audio::GetCaptureDevice(), nullptr);
  Audio::Update();
  EXPECT_FALSE(Audio::GetStream(Audio::kCaptureStream));
  Cmd::ExecuteCommandLine("stopSoundCaptureTest", false);
  EXPECT_FALSE(Audio::IsCaptureTestRunning());
}

}  // namespace
