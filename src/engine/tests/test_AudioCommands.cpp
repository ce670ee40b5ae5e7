// The audio commands in the real executable: what "playSound", "playMusic" and "stopMusic" put
// into the wave backend's file, and what the commands print, running and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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

// A base package of sounds of its own, as the engine's only package.
const std::vector<std::string> kArgs = {"-set", "fs_basepak",       "sounds",
                                        "-set", "logs.level.audio", "notice"};
std::vector<std::pair<std::string, std::string>> SoundFiles() {
  return {{"pkg/sounds_0.1.cvkdir/default.cfg", "\n"},
          {"pkg/sounds_0.1.cvkdir/sound/null.wav", Tone(100, 0.01)},
          {"pkg/sounds_0.1.cvkdir/sound/low.wav", Tone(500, 0.3)},
          {"pkg/sounds_0.1.cvkdir/sound/high.wav", Tone(1500, 0.3)},
          {"pkg/sounds_0.1.cvkdir/music/tune.wav", Tone(800, 0.1)}};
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

// Runs the engine on the wave backend with the commands, a pause after each, and returns the mix.
std::vector<std::int16_t> PlayInEngine(
    const std::vector<std::pair<std::string, int>>& commandsAndPauses) {
  TestSupport::WaveBackend backend;
  {
    EngineProcess engine({.args = kArgs, .env = backend.Env(), .files = SoundFiles()});
    EXPECT_TRUE(engine.WaitForLog("Using Device: Wave File Writer"));
    for (const auto& [command, pauseMsec] : commandsAndPauses) {
      engine.Write(command + "\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMsec));
    }
    engine.Write("quit\n");
    EngineResult result = engine.Wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("Warn"), std::string::npos) << result.err;
  }
  return WavWriter::ReadSamples16(TestSupport::ReadFile(backend.WavePath()));
}

TEST(EngineAudioCommands, PlaySoundStartsEveryFileInOneFrame) {
  std::vector<std::int16_t> mix = PlayInEngine({{"playSound sound/low sound/high", 600}});
  const std::size_t onset = Onset(mix);
  ASSERT_LT(2 * (onset + 9600), mix.size()) << "nothing was played";
  // Both from the start: within the first 20 ms, and still both 150 ms later.
  for (std::size_t at : {onset, onset + 7200}) {
    SCOPED_TRACE(at - onset);
    const double low = Power(mix, at, 960, 500), high = Power(mix, at, 960, 1500);
    EXPECT_GT(low, 1e5);
    EXPECT_GT(high, 1e5);
    EXPECT_NEAR(low / high, 1.0, 0.5);
  }
}

TEST(EngineAudioCommands, PlayMusicLoopsUntilStopped) {
  std::vector<std::int16_t> mix = PlayInEngine({{"playMusic music/tune", 600}, {"stopMusic", 300}});
  const std::size_t onset = Onset(mix);
  ASSERT_LT(2 * onset, mix.size()) << "nothing was played";
  // The file lasts a tenth of a second; the music goes on.
  for (double seconds : {0.05, 0.25, 0.4}) {
    SCOPED_TRACE(seconds);
    EXPECT_GT(Power(mix, onset + std::size_t(seconds * kMixRate), 960, 800), 1e5);
  }
  // Stopped before the end of the file.
  const std::size_t end = mix.size() / 2;
  EXPECT_LT(Power(mix, end - 4800, 960, 800), 1e3);
}

using TestSupport::CountInLog;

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
      CountInLog(log, "usage: playSound <file> [<file>\xe2\x80\xa6] \xe2\x80\x94 play sound files"),
      1u)
      << log;
  EXPECT_EQ(CountInLog(log, "usage: playMusic <file> \xe2\x80\x94 play a music file"), 2u);
  // Sorted; the missing one played the default sample and is not kept.
  EXPECT_NE(log.find("sound/low\nsound/null\n2 samples"), std::string::npos) << log;
  EXPECT_EQ(CountInLog(log, "OpenAL System Info:"), 2u);
  EXPECT_EQ(CountInLog(log, "usage: testReverb stop"), 1u);
  EXPECT_EQ(CountInLog(log, "Reverb preset 'nosuch' doesn't exist."), 1u);
  for (const char* command :
       {"printALInfo", "listAudioSamples", "stopSounds", "startSoundCaptureTest",
        "stopSoundCaptureTest", "playSound", "playMusic", "stopMusic", "testReverb"}) {
    EXPECT_NE(log.find(std::string(command) + " "), std::string::npos) << command;
  }
  EXPECT_EQ(CountInLog(log, "Warn"), 0u) << log;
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
  EXPECT_EQ(CountInLog(result.err, "capture"), 0u) << result.err;
}

}  // namespace
