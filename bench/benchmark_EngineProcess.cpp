// The real executable as a child process: the time "corvex +quit" takes from start to exit, and
// the peak memory of a listen server on the demo map by its slot count.
//
// Goals: the start-up at most half of what it was while the message code was grown at start-up
// (about 70 ms here); a 64-slot server's peak within 10 MB of a 20-slot one's. CORVEX_BENCH_ENGINE
// names another executable to measure side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Engine() {
  const char* other = std::getenv("CORVEX_BENCH_ENGINE");
  return other != nullptr ? other : CORVEX_BINARY_DIR "/corvex";
}

// A home path of its own for every run, so that no run finds another's lock or configuration.
class TemporaryHome {
 public:
  TemporaryHome() {
    path_ = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX").string();
    if (mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~TemporaryHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct Run {
  bool exitedCleanly = false;
  long peakKilobytes = 0;
};

// Runs the engine with its output discarded until it exits.
Run RunEngine(const std::vector<std::string>& extraArgs) {
  TemporaryHome home;
  std::vector<std::string> args = {
      Engine(), "-nocrashhandler", "-homepath", home.Path(), "-set", "net_port", "0",
      "-set",   "net_port6",       "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKilobytes = usage.ru_maxrss;
  return run;
}

void BM_StartAndQuit(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunEngine({"+quit"}).exitedCleanly) {
      state.SkipWithError("the engine did not quit cleanly");
      return;
    }
  }
}
BENCHMARK(BM_StartAndQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: sv_maxclients. The demo map with four bots for 200 frames.
void BM_ServerPeakMemory(benchmark::State& state) {
  const std::string slots = std::to_string(state.range(0));
  long peak = 0;
  for (auto _ : state) {
    Run run = RunEngine({"-set", "vm.sgame.type", "3", "-set", "fs_basepak", "testgame", "-set",
                         "sv_maxclients", slots, "-set", "common.framerate.max", "0",
                         "+devmap demo", "+addbot one", "+addbot two", "+addbot three",
                         "+addbot four", "+delay 200f quit"});
    if (!run.exitedCleanly) {
      state.SkipWithError("the server did not run and quit cleanly");
      return;
    }
    peak = std::max(peak, run.peakKilobytes);
  }
  state.counters["peak_MB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_ServerPeakMemory)
    ->ArgName("slots")
    ->Arg(20)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
