// The audio commands in the real executable: what "playSound", "playMusic" and "stopMusic" put
// into the wave backend's file, and what the commands print, running and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "WavWriter.h"
#include "engine/tests/EngineProcess.h"
#include "engine/tests/WaveBackend.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::EngineResult;

constexpr double kMixRate = 48000;

std::string Tone(double frequency, double seconds) {
  WavWriter::WavFile file;
  file.samples = WavWriter::Tone16(frequency, file.sampleRate,
                                   std::uint32_t(file.sampleRate * seconds), 1, 0.5);
  return WavWriter::Write(file);
}

// A base package of sounds of its own, as the engine's only package: it has no console font.
const std::vector<std::string> kArgs = {"-set", "fs_basepak",       "sounds",
                                        "-set", "logs.level.audio", "notice"};
std::vector<std::pair<std::string, std::string>> SoundFiles() {
  return {{"pkg/sounds_0.1.cvkdir/default.cfg", "set cl_consoleFont \"\"\n"},
          {"pkg/sounds_0.1.cvkdir/sound/null.wav", Tone(100, 0.01)},
          {"pkg/sounds_0.1.cvkdir/sound/low.wav", Tone(500, 0.3)},
          {"pkg/sounds_0.1.cvkdir/sound/high.wav", Tone(1500, 0.3)},
          {"pkg/sounds_0.1.cvkdir/music/tune.wav", Tone(800, 0.3)}};
}

// The power of one frequency in the left channel of an interleaved stereo mix.
double Power(const std::vector<std::int16_t>& mix, std::size_t from, std::size_t frames,
             double frequency) {
  double re = 0, im = 0;
  for (std::size_t i = from; i < from + frames && 2 * i < mix.size(); ++i) {
    const double phase = 2 * M_PI * frequency * double(i) / kMixRate;
    re += mix[2 * i] * std::cos(phase);
    im += mix[2 * i] * std::sin(phase);
  }
  return (re * re + im * im) / double(frames * frames);
}

std::size_t Onset(const std::vector<std::int16_t>& mix, std::size_t from = 0) {
  std::size_t frame = from;
  while (2 * frame < mix.size() && std::abs(mix[2 * frame]) < 300) ++frame;
  return frame;
}

// Waits until the wave backend's file holds mixMsec more of the mix than when called. The mixer
// falls behind the clock under emulation and load, so the file, not the clock, says how much
// was played.
void WaitForMix(const std::string& wave, int mixMsec) {
  std::error_code error;
  const std::uintmax_t start = std::filesystem::file_size(wave, error);
  const std::uintmax_t wanted = (error ? 0 : start) + std::uintmax_t(mixMsec) * 48 * 4;
  for (int tries = 0; tries < 3000; ++tries) {
    const std::uintmax_t size = std::filesystem::file_size(wave, error);
    if (!error && size >= wanted) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the mix did not grow by " << mixMsec << " ms";
}

// Runs the engine on the wave backend with the commands, each followed by some mix once the
// engine has run it, and returns the mix.
std::vector<std::int16_t> PlayInEngine(
    const std::vector<std::pair<std::string, int>>& commandsAndMixMsec) {
  TestSupport::WaveBackend backend;
  {
    EngineProcess engine({.args = kArgs, .env = backend.Env(), .files = SoundFiles()});
    EXPECT_TRUE(engine.WaitForLog("Using Device: Wave File Writer"));
    int step = 0;
    for (const auto& [command, mixMsec] : commandsAndMixMsec) {
      const std::string marker = "step " + std::to_string(++step) + " done";
      engine.Write(command + "\necho " + marker + "\n");
      EXPECT_TRUE(engine.WaitForLog(marker));
      WaitForMix(backend.WavePath(), mixMsec);
    }
    engine.Write("quit\n");
    EngineResult result = engine.Wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TestSupport::CountNonRendererWarnings(result.err), 0u) << result.err;
  }
  return WavWriter::ReadSamples16(TestSupport::ReadFile(backend.WavePath()));
}

// Where a tone of the frequency is first heard, in 5 ms steps; the end when it never is.
std::size_t FirstHeard(const std::vector<std::int16_t>& mix, double frequency) {
  for (std::size_t at = 0; 2 * (at + 480) < mix.size(); at += 240) {
    if (Power(mix, at, 480, frequency) > 1e5) return at;
  }
  return mix.size() / 2;
}

TEST(EngineAudioCommands, PlaySoundStartsEveryFileInOneFrame) {
  std::vector<std::int16_t> mix = PlayInEngine({{"playSound sound/low sound/high", 600}});
  const std::size_t low = FirstHeard(mix, 500), high = FirstHeard(mix, 1500);
  ASSERT_LT(2 * low, mix.size()) << "nothing was played";
  ASSERT_LT(2 * high, mix.size());
  // Started in one frame, the two may still fall into different mixer updates: a few of them
  // apart when emulation and load slow the frame, still far less than the 0.3 s tones last.
  EXPECT_LT(std::max(low, high) - std::min(low, high), std::size_t(0.1 * kMixRate));
  const std::size_t both = std::max(low, high) + 2400;
  EXPECT_NEAR(Power(mix, both, 960, 500) / Power(mix, both, 960, 1500), 1.0, 0.5);
}

TEST(EngineAudioCommands, PlayMusicLoopsUntilStopped) {
  std::vector<std::int16_t> mix =
      PlayInEngine({{"playMusic music/tune", 1000}, {"stopMusic", 300}});
  const std::size_t onset = Onset(mix);
  ASSERT_LT(2 * onset, mix.size()) << "nothing was played";
  // The file lasts 0.3 s; the music goes on for the second before "stopMusic", however slow the
  // frames: the source loops the file.
  int heard = 0, heardAgain = 0;
  for (double seconds = 0; seconds < 1.0; seconds += 0.02) {
    const bool tone = Power(mix, onset + std::size_t(seconds * kMixRate), 960, 800) > 1e5;
    heard += tone;
    heardAgain += tone && seconds >= 0.4;
  }
  EXPECT_GE(heard * 0.02, 0.3);
  EXPECT_GT(heardAgain, 0);
  // Stopped before the end of the file.
  const std::size_t end = mix.size() / 2;
  EXPECT_LT(Power(mix, end - 4800, 960, 800), 1e3);
}

using TestSupport::CountOf;

TEST(EngineAudioCommands, PrintedTexts) {
  std::vector<std::string> args = kArgs;
  for (const char* command :
       {"playSound", "playMusic", "playMusic a b", "playSound sound/low sound/missing",
        "listAudioSamples", "printALInfo", "testReverb", "testReverb nosuch", "testReverb cave",
        "testReverb stop", "stopSounds", "stopMusic", "listAudioCmds", "quit"}) {
    args.push_back(std::string("+") + command);
  }
  EngineResult result = TestSupport::RunEngine({.args = args, .files = SoundFiles()});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string& log = result.err;
  EXPECT_EQ(
      CountOf(log, "usage: playSound <file> [<file>\xe2\x80\xa6] \xe2\x80\x94 play sound files"),
      1u)
      << log;
  EXPECT_EQ(CountOf(log, "usage: playMusic <file> \xe2\x80\x94 play a music file"), 2u);
  // Sorted; the missing one played the default sample and is not kept.
  EXPECT_NE(log.find("sound/low\nsound/null\n2 samples"), std::string::npos) << log;
  EXPECT_EQ(CountOf(log, "OpenAL System Info:"), 2u);
  EXPECT_EQ(CountOf(log, "usage: testReverb stop"), 1u);
  EXPECT_EQ(CountOf(log, "Reverb preset 'nosuch' doesn't exist."), 1u);
  for (const char* command :
       {"printALInfo", "listAudioSamples", "stopSounds", "startSoundCaptureTest",
        "stopSoundCaptureTest", "playSound", "playMusic", "stopMusic", "testReverb"}) {
    EXPECT_NE(log.find(std::string(command) + " "), std::string::npos) << command;
  }
  EXPECT_EQ(TestSupport::CountNonRendererWarnings(log), 0u) << log;
}

TEST(EngineAudioCommands, StoppedAudioDoesNothing) {
  std::vector<std::string> args = kArgs;
  for (const char* command : {"playSound sound/low", "playMusic sound/low", "stopSounds",
                              "stopMusic", "startSoundCaptureTest", "stopSoundCaptureTest",
                              "testReverb cave", "testReverb stop", "listAudioSamples", "quit"}) {
    args.push_back(std::string("+") + command);
  }
  EngineResult result = TestSupport::RunEngine(
      {.args = args, .env = {{"ALSOFT_DRIVERS", "nosuch"}}, .files = SoundFiles()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("0 samples"), std::string::npos) << result.err;
  EXPECT_EQ(CountOf(result.err, "capture"), 0u) << result.err;
}

}  // namespace
