// The time from VM::VMBase::Create to the first answered call (the start call), for the test
// game's sgame as a child process (type 2) and as a library on a thread (type 3). Stopping the
// module is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "BuildDirectoryModules.h"
#include "engine/core/CvarRegistry.h"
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

void BM_CreateToFirstCall(benchmark::State& state) {
  static Bench::BuildDirectoryModules environment;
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
