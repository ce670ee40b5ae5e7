#include "engine/tests/EngineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace TestSupport {
namespace {

// Sanitizers would report the crashes that tests cause on purpose; the default actions are what
// the tests check.
constexpr const char* kSanitizerSignalOptions =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";

std::vector<std::string> SplitWords(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string MakeRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/corvex-engine-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

constexpr const char* kKeyFile = "pubkey";

// OpenAL Soft's null backend at 8 kHz mono: without it OpenAL Soft tries the sound servers and
// opens nothing, and a larger mix costs a real share of a core under emulation.
constexpr const char* kOpenALConfig = "[general]\nfrequency=8000\nchannels=mono\n";

std::map<std::string, std::string> ChildEnvironment(
    const std::string& root, const std::string& tmp,
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals != nullptr) env[std::string(*entry, std::size_t(equals - *entry))] = equals + 1;
  }
  // No display: the fatal error's message box must fail at once instead of waiting for a click.
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  env.erase("XDG_DATA_HOME");
  env["TMPDIR"] = tmp;
  // No configuration of the user's applies to OpenAL Soft.
  env["HOME"] = root;
  env["XDG_CONFIG_HOME"] = root + "/config";
  env["ALSOFT_CONF"] = root + "/alsoft.conf";
  env["ALSOFT_DRIVERS"] = "null";
  // Software GL compiles every shader on the CPU, for seconds each under emulation: the engines
  // of all tests share Mesa's cache of them instead of each filling one in its own home.
  env["MESA_SHADER_CACHE_DIR"] = CORVEX_BINARY_DIR "/mesa-shader-cache";
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    std::string& options = env[name];
    options +=
        options.empty() ? kSanitizerSignalOptions : std::string(":") + kSanitizerSignalOptions;
  }
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

long long NowMsec() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EngineProcess::EngineProcess(Options options) : root_(MakeRoot()) {
  home_ = root_ + "/home";
  std::string tmp = root_ + "/tmp";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(tmp);
  std::ofstream(root_ + "/alsoft.conf") << kOpenALConfig;
  bool ownKey = false;
  for (const auto& [name, contents] : options.files) {
    std::filesystem::path path = std::filesystem::path(home_) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    ownKey = ownKey || name == kKeyFile;
  }
  if (options.identityKey && options.homePathOption && !ownKey) {
    std::filesystem::copy_file(CORVEX_BINARY_DIR "/test-pubkey", home_ + "/" + kKeyFile);
    std::filesystem::permissions(home_ + "/" + kKeyFile, std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
  }
  if (options.prepareHome) options.prepareHome(home_);

  std::vector<std::string> argv = SplitWords(CORVEX_EMULATOR);
  argv.push_back(CORVEX_BINARY_DIR "/corvex");
  if (options.homePathOption) argv.insert(argv.end(), {"-homepath", home_});
  for (const char* arg :
       {"-set", "common.pedanticShutdown", "1", "-set", "com_hunkMegs", "256", "-set", "net_ip",
        "127.0.0.1", "-set", "net_ip6", "::1", "-set", "vm.cgame.type", "3",
        // Building every GLSL program when registration ends takes seconds on software GL (and
        // minutes under emulation): the tests build each on first use.
        "-set", "r_lazyShaders", "2",
        // The test game's view of a level is slow to draw in software, and slower under
        // emulation, where it holds the listen server's frames back: only the tests that look
        // at it ask for it.
        "-set", "cg_drawView", "0",
        // Software GL fills every pixel of every frame on the CPU; the display's 1024x768 costs
        // ten times a small window, and under emulation that alone outlasted the waits.
        "-set", "r_mode", "-1", "-set", "r_customwidth", "320", "-set", "r_customheight", "240"}) {
    argv.emplace_back(arg);
  }
  if (!options.crashHandlers) argv.emplace_back("-nocrashhandler");
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : ChildEnvironment(root_, tmp, options.env)) {
    envStrings.push_back(name + "=" + value);
  }
  std::vector<char*> argvPointers;
  for (std::string& arg : argv) argvPointers.push_back(arg.data());
  argvPointers.push_back(nullptr);
  std::vector<char*> envPointers;
  for (std::string& entry : envStrings) envPointers.push_back(entry.data());
  envPointers.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // Crashes caused on purpose leave no core files behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  SetNonBlocking(output_);
  SetNonBlocking(error_);
  // Refused above the user's pipe limits: the default size is then kept.
  fcntl(error_, F_SETPIPE_SZ, options.logPipeBytes);
}

EngineProcess::~EngineProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {input_, output_, error_}) {
    if (fd != -1) close(fd);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void EngineProcess::Write(std::string_view text) {
  // A write to an engine that has already gone fails with EPIPE instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  while (!text.empty()) {
    ssize_t written = write(input_, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(std::size_t(written));
  }
}

void EngineProcess::CloseInput() {
  if (input_ != -1) close(input_);
  input_ = -1;
}

void EngineProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

bool EngineProcess::ReadSome(int timeoutMsec) {
  pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  int open = 0;
  for (pollfd& fd : fds) {
    if (fd.fd != -1) ++open;
  }
  if (open == 0) return false;
  if (poll(fds, 2, timeoutMsec) <= 0) return true;
  int* owners[2] = {&output_, &error_};
  std::string* buffers[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd == -1 || fds[i].revents == 0) continue;
    char chunk[4096];
    ssize_t got = read(fds[i].fd, chunk, sizeof(chunk));
    if (got > 0) {
      buffers[i]->append(chunk, std::size_t(got));
    } else if (got == 0 || errno != EAGAIN) {
      close(*owners[i]);
      *owners[i] = -1;
    }
  }
  return true;
}

bool EngineProcess::WaitForLog(std::string_view text, int timeoutMsec) {
  return WaitForLogAfter(0, text, timeoutMsec);
}

bool EngineProcess::WaitForLogAfter(std::size_t offset, std::string_view text, int timeoutMsec) {
  long long deadline = NowMsec() + timeoutMsec;
  while (err_.find(text, offset) == std::string::npos) {
    long long left = deadline - NowMsec();
    if (left <= 0 || !ReadSome(int(left))) return false;
  }
  return true;
}

std::optional<std::string> EngineProcess::QueryCvar(const std::string& name, int timeoutMsec) {
  // The answer reads "name" - "value^*" ^*- default: ...; only what comes after the question
  // counts.
  const std::size_t asked = err_.size();
  const std::string prefix = "\"" + name + "\" - \"";
  Write(name + "\n");
  long long deadline = NowMsec() + timeoutMsec;
  std::size_t at;
  while ((at = err_.find(prefix, asked)) == std::string::npos ||
         err_.find('\n', at) == std::string::npos) {
    long long left = deadline - NowMsec();
    if (left <= 0 || !ReadSome(int(left))) return std::nullopt;
  }
  std::size_t start = at + prefix.size();
  std::size_t end = err_.find('"', start);
  std::string value = err_.substr(start, end - start);
  const std::string colourReset = "^*";
  if (value.size() >= colourReset.size() &&
      value.compare(value.size() - colourReset.size(), colourReset.size(), colourReset) == 0) {
    value.resize(value.size() - colourReset.size());
  }
  return value;
}

bool EngineProcess::WaitForFullLogPipe(int timeoutMsec) {
  // Room for less than one more log line, beside the part of one pipe page that an earlier read
  // consumed and that the pipe cannot use again until the page is read to its end.
  constexpr int kLineRoom = 512;
  constexpr int kPipePage = 4096;
  constexpr int kPollMsec = 50;
  int capacity = fcntl(error_, F_GETPIPE_SZ);
  long long deadline = NowMsec() + timeoutMsec;
  int previous = -1;
  while (NowMsec() < deadline) {
    int waiting = 0;
    if (ioctl(error_, FIONREAD, &waiting) == 0) {
      if (waiting >= capacity - kLineRoom) return true;
      // An engine that logs every frame and adds nothing more is blocked on the full pipe.
      if (waiting >= capacity - kPipePage - kLineRoom && waiting == previous) return true;
      previous = waiting;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMsec));
  }
  return false;
}

bool EngineProcess::Reap(int waitOptions) {
  rusage usage{};
  if (wait4(pid_, &waitStatus_, waitOptions, &usage) != pid_) return false;
  reaped_ = true;
  // Linux counts ru_maxrss in kilobytes.
  peakResidentBytes_ = static_cast<long long>(usage.ru_maxrss) * 1024;
  return true;
}

bool EngineProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  return !Reap(WNOHANG);
}

EngineResult EngineProcess::Wait(int timeoutMsec) {
  long long deadline = NowMsec() + timeoutMsec;
  EngineResult result;
  for (;;) {
    long long left = deadline - NowMsec();
    if (left <= 0) {
      if (!reaped_) kill(pid_, SIGKILL);
      break;
    }
    if (!ReadSome(int(left))) break;
  }
  if (!reaped_) Reap(0);
  int status = waitStatus_;
  pid_ = -1;
  result.peakResidentBytes = peakResidentBytes_;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.out = out_;
  result.err = err_;
  return result;
}

EngineResult RunEngine(EngineProcess::Options options, std::string_view input) {
  EngineProcess engine(std::move(options));
  engine.Write(input);
  engine.CloseInput();
  return engine.Wait();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::size_t CountOf(const std::string& log, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

std::size_t CountNonRendererWarnings(const std::string& log) {
  // Without a base package the default light shaders find neither their image nor the falloff
  // image their first stage loads.
  return CountOf(log, "Warn") - CountOf(log, "Warn: Provided OpenGL") -
         CountOf(log, "Warn: Couldn't find image file") -
         CountOf(log, "Warn: R_FindImageFile could not find image 'lights/squarelight1a'") -
         CountOf(log, "has a attenuationMapZ stage with no image (ignored)");
}

}  // namespace TestSupport
