// The audio system in the real executable: its start after the renderer, "snd_restart", its stop,
// and the start without a device or without the default sound.
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/EngineProcess.h"
#include "engine/tests/WaveBackend.h"

namespace {

using TestSupport::CountOf;
using TestSupport::EngineProcess;
using TestSupport::EngineResult;

// Comes ahead of the "+" commands in the arguments, because the tests count messages of the audio
// system.
const std::vector<std::string> kAudioLog = {"-set", "logs.level.audio", "notice"};

TEST(EngineAudio, StartsRestartsAndStopsOnTheNullBackend) {
  std::vector<std::string> args = kAudioLog;
  args.insert(args.end(), {"+snd_restart", "+quit"});
  EngineResult result = EngineProcess({.args = args}).Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  // One report comes from the engine's start and one from "snd_restart"; a count of 1 would mean
  // that the restart did not open the device again.
  EXPECT_EQ(CountOf(result.err, "OpenAL System Info:"), 2u) << result.err;
  EXPECT_EQ(CountOf(result.err, " - Using Device: No Output"), 2u);
  EXPECT_EQ(TestSupport::CountNonRendererWarnings(result.err), 0u) << result.err;
}

TEST(EngineAudio, WaveBackendWritesItsFileWhenTheEngineStops) {
  TestSupport::WaveBackend backend;
  EngineProcess engine({.args = kAudioLog, .env = backend.Env()});
  // Waiting for this line ties the run to the wave backend: had another device been opened, the
  // test would end here and not later with a puzzling missing file.
  ASSERT_TRUE(engine.WaitForLog("Using Device: Wave File Writer"));
  engine.Write("quit\n");
  EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  // Read after Wait, when the engine has stopped writing, and while backend is still in scope,
  // since its destructor removes the directory.
  const std::string bytes = TestSupport::ReadFile(backend.WavePath());
  // A plain PCM WAV header takes 44 bytes, with "RIFF" at offset 0 and "WAVE" at offset 8.
  // Asserting the size first also keeps substr(8, 4) from throwing on a short or empty file.
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
}

TEST(EngineAudio, NoDeviceLeavesTheEngineRunningSilently) {
  std::vector<std::string> args = kAudioLog;
  args.insert(args.end(), {"+snd_restart", "+vid_restart", "+quit"});
  EngineResult result = EngineProcess({.args = args, .env = {{"ALSOFT_DRIVERS", "nosuch"}}}).Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  // Every start of the client's subsystems tries again: at the start, "snd_restart" itself and
  // the renderer restart that follows it, and "vid_restart".
  EXPECT_EQ(CountOf(result.err, "Warn: Could not open an OpenAL device."), 4u) << result.err;
  EXPECT_EQ(CountOf(result.err, "Warn: Couldn't initialize the audio subsystem."), 4u);
  // The system information belongs to an opened device, so none of the four attempts may print it.
  EXPECT_EQ(CountOf(result.err, "OpenAL System Info:"), 0u);
}

// The base package holds nothing but a default.cfg, so the default sound cannot be found and the
// start fails before "+quit" could end the run with status 0. Checking exited as well as status
// tells an orderly exit from death by a signal.
TEST(EngineAudio, MissingDefaultSoundIsFatal) {
  EngineResult result = EngineProcess({.args = {"-set", "logs.level.audio", "notice", "-set",
                                                "fs_basepak", "nosound", "+quit"},
                                       .files = {{"pkg/nosound_0.1.cvkdir/default.cfg", "\n"}}})
                            .Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("Couldn't load the default resource for Audio::Sample"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("Sound file 'sound/null' not found."), std::string::npos);
}

}  // namespace
