// The sound capture test end to end: a PulseAudio server of the test's own whose sine source plays
// 440 Hz, captured by OpenAL Soft's pulse backend and played back through the wave backend.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/audio/playback/CaptureTest.h"
#include "engine/audio/playback/Sound.h"
#include "engine/audio/playback/Streams.h"
#include "engine/audio/tests/PlaybackTestSupport.h"
#include "engine/core/Command.h"

namespace {

// Starts "pulseaudio -n" with the three modules the test needs, before OpenAL Soft first looks
// for its backends; it is stopped when the program exits.
bool StartPulseServer() {
  const std::string directory = AudioTest::ProcessDirectory() + "/pulse";
  const std::string socket = directory + "/native";
  std::filesystem::create_directories(directory + "/runtime");
  setenv("XDG_RUNTIME_DIR", (directory + "/runtime").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  static pid_t server = fork();
  if (server == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
           "--use-pid-file=no", "--disable-shm=yes", "-L", protocol.c_str(), "-L",
           "module-null-sink", "-L", "module-sine-source frequency=440", nullptr);
    _exit(127);
  }
  if (server < 0) return false;
  std::atexit([] {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  });
  struct stat info {};
  for (int tries = 0; tries < 200 && stat(socket.c_str(), &info) != 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return stat(socket.c_str(), &info) == 0;
}

const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::WAVE_AND_PULSE);
const bool kPulseServer = StartPulseServer();

using namespace AudioTest;

constexpr double kMixRate = 48000;

class CaptureTest : public PlaybackTest {
 protected:
  void Frames(int count) {
    for (int frame = 0; frame < count; ++frame) {
      Audio::Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Command(const std::string& text) { Cmd::ExecuteCommandLine(text, false); }
};

TEST_F(CaptureTest, CapturedTonePlaysAtTheListener) {
  ASSERT_TRUE(kPulseServer) << "pulseaudio (the test set of tools/install-deps) did not start";
  StartWith({});
  Frames(5);
  Command("startSoundCaptureTest");
  EXPECT_EQ(capture_.CountContaining("Starting the sound capture test"), 1);
  EXPECT_EQ(capture_.CountContaining("Started the OpenAL capture with rate 16000"), 1);
  EXPECT_EQ(capture_.CountContaining("Warn"), 0);
  ASSERT_NE(Audio::GetCaptureDevice(), nullptr);
  const std::size_t lines = capture_.Lines().size();
  Command("startSoundCaptureTest");
  EXPECT_EQ(capture_.Lines().size(), lines);

  // The sine source hands its samples over in blocks of up to two seconds.
  int streamedFrames = 0;
  for (int frame = 0; frame < 400 && streamedFrames < 20; ++frame) {
    Frames(1);
    const auto& stream = Audio::GetStream(Audio::kCaptureStream);
    if (streamedFrames > 0 || (stream && stream->playing)) ++streamedFrames;
  }
  EXPECT_GT(streamedFrames, 0) << "nothing was captured";
  Command("stopSoundCaptureTest");
  EXPECT_EQ(capture_.CountContaining("Stopping the sound capture test"), 1);
  EXPECT_EQ(capture_.CountContaining("Stopped the OpenAL capture"), 1);
  EXPECT_FALSE(Audio::IsCaptureTestRunning());
  EXPECT_EQ(Audio::GetCaptureDevice(), nullptr);
  // What was queued plays out; then the stream ends and is released.
  for (int frame = 0; frame < 200 && Audio::GetStream(Audio::kCaptureStream); ++frame) Frames(1);
  EXPECT_FALSE(Audio::GetStream(Audio::kCaptureStream));
  Command("stopSoundCaptureTest");
  EXPECT_EQ(capture_.CountContaining("Stopping the sound capture test"), 1);
  Audio::Shutdown();

  std::vector<std::int16_t> samples =
      WavWriter::ReadSamples16(FsTest::ReadDiskFile(WaveFilePath()));
  std::vector<double> left, right;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    left.push_back(samples[i]);
    right.push_back(samples[i + 1]);
  }
  std::size_t onset = 0;
  while (onset < left.size() && std::abs(left[onset]) < 300) ++onset;
  ASSERT_LT(onset + std::size_t(0.1 * kMixRate), left.size()) << "nothing was played";
  // A block of the capture buffer's eighth of a second at least.
  const std::vector<double> heard(left.begin() + std::ptrdiff_t(onset + 1200),
                                  left.begin() + std::ptrdiff_t(onset + 4800));
  EXPECT_NEAR(DominantFrequency(heard, kMixRate, 200, 1000, 5), 440, 5);
  double leftPower = 0, rightPower = 0;
  for (std::size_t i = onset; i < onset + 4800; ++i) {
    leftPower += left[i] * left[i];
    rightPower += right[i] * right[i];
  }
  EXPECT_NEAR(leftPower / rightPower, 1.0, 0.02);
}

}  // namespace
