#include <benchmark/benchmark.h>

#include "engine/core/Format.h"
#include "engine/core/Log.h"

namespace {

void BM_FormatMixed(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Str::Format("%s: %d of %5.2f (%x)", "progress", 42, 3.14159, 255));
  }
}
BENCHMARK(BM_FormatMixed);

// A filtered log call must cost no more than its level test.
void BM_FilteredLogCall(benchmark::State& state) {
  Log::Logger logger("bench.filtered", "", Log::Level::WARNING);
  for (auto _ : state) logger.Debug("never shown %d %s", 1, "text");
}
BENCHMARK(BM_FilteredLogCall);

}  // namespace
