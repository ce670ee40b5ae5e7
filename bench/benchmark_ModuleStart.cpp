// The time from VM::VMBase::Create to the first answered call (the start call), for the test
// game's sgame as a child process (type 2) and as a library on a thread (type 3). Stopping the
// module is not timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/vm/VMBase.h"

namespace {

class BenchHost : public VM::VMBase {
 public:
  BenchHost() : VMBase("sgame", Cvar::NONE) {}

 protected:
  void Syscall(uint32_t id, IPC::Reader&, IPC::Channel&) override {
    Sys::Drop("unexpected system call 0x%x", id);
  }
};

// Modules are taken from the build directory, which is the lib path; the home path is temporary.
class Environment {
 public:
  Environment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    home_ = pattern;
    FS::Initialize(home_, CORVEX_BINARY_DIR, {});
    Log::RegisterTarget(Log::TTY, nullptr);
  }
  ~Environment() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

 private:
  std::string home_;
};

void BM_CreateToFirstCall(benchmark::State& state) {
  static Environment environment;
  BenchHost host;
  Cvar::SetValue("vm.sgame.type", std::to_string(state.range(0)));
  for (auto _ : state) {
    host.Create();
    host.SendInitMessage();
    state.PauseTiming();
    host.FreeVM();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateToFirstCall)->ArgName("type")->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
