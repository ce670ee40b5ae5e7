// The in-game console: a flood of log lines taken in one frame, a resize re-wrapping a full
// scrollback, and one drawn frame against a 2D table that draws nothing (goal: no heap allocation
// per drawn line).
#include <benchmark/benchmark.h>

#include <string>

#include "HeapCallCounter.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/ConsoleDraw.h"
#include "engine/client/console/ConsoleState.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"

namespace {

constexpr int kFloodLines = 10000;

// Takes every line and keeps none: the terminal and the log file stay out of the figures.
class NullTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>&) override { return true; }
};

void SetColor(const float*) {}
void SetClipRegion(const float*) {}
void DrawStretchPic(float, float, float, float, float, float, float, float, qhandle_t) {}

void StartConsole() {
  static bool started = false;
  if (started) return;
  started = true;
  static NullTarget nullTarget;
  Log::RegisterTarget(Log::TTY, &nullTarget);
  Log::RegisterTarget(Log::LOGFILE, &nullTarget);
  Cvar::SetValue("logs.suppression.enabled", "off");
  Cvar_Get("cl_running", "1", 0);
  Cvar_Get("cl_noprint", "0", 0);
  Cvar_Get("cl_consoleFontKerning", "0", 0);
  Con_Init();
  cls.rendererStarted = true;
  cls.glconfig.vidWidth = 1920;
  cls.glconfig.vidHeight = 1080;
  cls.frametime = 16;
  re.SetColor = SetColor;
  re.SetClipRegion = SetClipRegion;
  re.DrawStretchPic = DrawStretchPic;
  Con_Frame();
  Con().initialized = Con_CheckResize();
}

void FillScrollback() {
  Scrollback& text = Con().text;
  text.Clear();
  for (int i = 0; i < kMaxScrollbackLines; ++i) {
    text.AddText("^3server:^7 a line of chat text number " + std::to_string(i) + " and more words",
                 ScrollLock::FOLLOW_AT_BOTTOM);
  }
}

void BM_FloodOfLogLines(benchmark::State& state) {
  StartConsole();
  for (auto _ : state) {
    for (int i = 0; i < kFloodLines; ++i)
      Log::Notice("^2flood^7 line %d of the server's prints", i);
    Con_Frame();
  }
  state.SetItemsProcessed(state.iterations() * kFloodLines);
}
BENCHMARK(BM_FloodOfLogLines)->Unit(benchmark::kMillisecond);

void BM_ResizeOfAFullScrollback(benchmark::State& state) {
  StartConsole();
  FillScrollback();
  bool narrow = false;
  for (auto _ : state) {
    Con().text.Resize(narrow ? 120 : 230);
    narrow = !narrow;
  }
  state.counters["lines"] = Con().text.LineCount();
}
BENCHMARK(BM_ResizeOfAFullScrollback)->Unit(benchmark::kMillisecond);

// Argument: "con_height" in percent, so the two runs draw different numbers of lines.
void BM_DrawnFrame(benchmark::State& state) {
  StartConsole();
  FillScrollback();
  Cvar_Set("con_height", std::to_string(state.range(0)).c_str());
  cls.keyCatchers |= KEYCATCH_CONSOLE;
  Con().visible = true;
  Con().fraction = 1;
  Con().text.position = static_cast<float>(Con().text.displayLine) - 0.5f;
  Con_DrawConsole();
  long calls = 0;
  for (auto _ : state) {
    Bench::heapCalls = 0;
    Bench::countingHeapCalls = true;
    Con_DrawConsole();
    Bench::countingHeapCalls = false;
    calls += Bench::heapCalls.load();
  }
  state.counters["lines"] = Con().layout.visibleLines;
  state.counters["heapCallsPerFrame"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawnFrame)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
