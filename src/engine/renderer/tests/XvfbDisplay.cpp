/*
 * Runs a test program against an X server of its own. RunGLTests sets the environment and cvars,
 * starts the hunk and registers the display with Google Test, which starts Xvfb before the first
 * test and stops it after the last. Parent and child share a pipe through which Xvfb reports the
 * display number it picked.
 */
#include "engine/renderer/tests/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"

namespace TestSupport {
namespace {

constexpr int kStartTimeoutMsec = 20000;
std::string displayName;

}  // namespace

const std::string& XvfbDisplay::Name() { return displayName; }

void XvfbDisplay::SetUp() {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_ = fork();
  ASSERT_GE(pid_, 0);
  if (pid_ == 0) {
    close(fds[0]);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    // Reached only if Xvfb could not be executed. Exiting closes the pipe's last write end, so the
    // parent reads end of file and reports the failure.
    _exit(127);
  }
  // With the parent's own write end still open, a dead Xvfb would go unnoticed until the timeout.
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  // The timeout applies to each byte, not to the whole number. End of file and newline both end
  // the loop.
  while (poll(&ready, 1, kStartTimeoutMsec) == 1) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  displayName = ":" + number;
  setenv("DISPLAY", displayName.c_str(), 1);
}

void XvfbDisplay::TearDown() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  unsetenv("DISPLAY");
}

int RunGLTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Mesa keeps compiled shaders in a cache of its own: this program's, never the user's.
  std::string cache = (std::filesystem::temp_directory_path() / "corvex-mesa-XXXXXX").string();
  if (mkdtemp(cache.data()) == nullptr) return 1;
  setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), 1);
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "-driver" && i + 1 < argc) {
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      setenv("GALLIUM_DRIVER", argv[++i], 1);
    } else if (option == "-set" && i + 2 < argc) {
      Cvar::SetValue(argv[i + 1], argv[i + 2]);
      i += 2;
    }
  }
  // The renderer's records live in the hunk; the smallest one the engine takes is plenty.
  Cvar::SetValue("com_hunkMegs", "256");
  // The hunk's size is read from the cvar, so it has to be set first.
  Hunk_Init();
  ::testing::AddGlobalTestEnvironment(new XvfbDisplay);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(cache, ignored);
  return result;
}

}  // namespace TestSupport
