// The real `corvex` executable as a child process, for tests: its own temporary home path and
// TMPDIR, pipes on its standard input, output and error, signals, and its exit status.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSupport {

// Long enough for a start under the sanitizers, and under emulation, where software GL compiles
// its programs and draws many times slower, the more so with many engines running side by side.
constexpr int kEngineTimeoutMsec = std::string_view(CORVEX_EMULATOR).empty() ? 60000 : 180000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
// Whether EngineResult::peakResidentBytes is the engine's own: the sanitizers keep freed memory
// in quarantine and shadow it, and an emulator adds its own.
constexpr bool kPeakMemoryIsTheEngines =
    !kAddressSanitizer && !kThreadSanitizer && std::string_view(CORVEX_EMULATOR).empty();

struct EngineResult {
  bool exited = false;  // false: killed by a signal, or by the test after its timeout
  int status = -1;
  int signal = 0;
  std::string out;  // standard output
  std::string err;  // standard error: the log
  // The largest resident size the process reached (under emulation: the emulator's).
  long long peakResidentBytes = 0;
};

class EngineProcess {
 public:
  struct Options {
    // After the options every run gets: "-homepath", "-nocrashhandler" (unless crashHandlers),
    // "-set common.pedanticShutdown 1", a small hunk, the network on loopback only, the test
    // game's cgame module as a library (type 3, which runs under emulation too) and GLSL programs
    // built on first use ("r_lazyShaders" 2).
    std::vector<std::string> args = {};
    bool crashHandlers = false;
    // Added to, or replacing, the environment the test runs in. Every engine gets OpenAL Soft's
    // null backend at 8 kHz mono ("ALSOFT_CONF" is RootPath() + "/alsoft.conf") and HOME and
    // XDG_CONFIG_HOME of its own.
    std::vector<std::pair<std::string, std::string>> env = {};
    // Files to create under the home path before the start, as (relative name, contents).
    std::vector<std::pair<std::string, std::string>> files = {};
    // Called with the home path before the start, for fixtures too large to hold in memory.
    std::function<void(const std::string& homePath)> prepareHome = {};
    // False leaves "-homepath" out, so that the engine picks its home path from the environment.
    bool homePathOption = true;
    // Where the engine starts; empty for the test's own working directory.
    std::string workingDirectory = {};
    // The build's identity key as "pubkey" in the home path "-homepath" names, unless files
    // names one: a new key takes long to make under emulation.
    bool identityKey = true;
    // The log pipe's size: roomy, so that an engine whose log the test leaves unread for a while
    // (its own player logs every snapshot) does not stop on a full pipe.
    int logPipeBytes = 512 * 1024;
  };

  explicit EngineProcess(Options options);
  // Kills the engine when it still runs and removes its directory.
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  const std::string& HomePath() const { return home_; }
  // The directory that holds the home path, TMPDIR and the OpenAL Soft configuration, removed
  // with the process.
  const std::string& RootPath() const { return root_; }
  pid_t Pid() const { return pid_; }

  void Write(std::string_view text);
  void CloseInput();
  void Signal(int signal);
  // Reads the output until the log contains text; false at exit or after the timeout.
  bool WaitForLog(std::string_view text, int timeoutMsec = kEngineTimeoutMsec);
  // The same, for text logged after the first offset bytes of the log.
  bool WaitForLogAfter(std::size_t offset, std::string_view text,
                       int timeoutMsec = kEngineTimeoutMsec);
  // The log as far as it has been read.
  const std::string& Log() const { return err_; }
  // A cvar's value as the console prints it when asked by name; nothing when no answer comes.
  std::optional<std::string> QueryCvar(const std::string& name,
                                       int timeoutMsec = kEngineTimeoutMsec);
  // Stops reading the log and waits until the engine's next log line cannot be written.
  bool WaitForFullLogPipe(int timeoutMsec = kEngineTimeoutMsec);
  bool Running();
  // Reads the output to its end and waits for the exit; kills the engine after the timeout.
  EngineResult Wait(int timeoutMsec = kEngineTimeoutMsec);

 private:
  // Reads what is available within timeoutMsec; false once both outputs have ended.
  bool ReadSome(int timeoutMsec);
  // Collects the exit status and the resource usage; false while the engine still runs.
  bool Reap(int waitOptions);

  std::string root_;
  std::string home_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int waitStatus_ = 0;
  long long peakResidentBytes_ = 0;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string out_;
  std::string err_;
};

// Runs the engine with options until it exits.
EngineResult RunEngine(EngineProcess::Options options, std::string_view input = "");

// The contents of a file, or empty when it cannot be read.
std::string ReadFile(const std::string& path);

// How often text occurs in the log, overlaps included.
std::size_t CountOf(const std::string& log, const std::string& text);
// Warnings in a log other than the renderer's about the context the driver gave (llvmpipe answers
// a 3.2 request with 4.5) and about the images the demo content lacks for the shaders every start
// registers, which every start of the engine's window may print.
std::size_t CountNonRendererWarnings(const std::string& log);

}  // namespace TestSupport
