#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::EngineResult;
using TestSupport::RunEngine;

constexpr const char* kInitialized = "--- Common Initialization Complete ---";

void Sleep(int msec) { std::this_thread::sleep_for(std::chrono::milliseconds(msec)); }

TEST(Quit, WithAndWithoutReason) {
  struct Case {
    std::vector<std::string> args;
    std::string notice;
  } cases[] = {
      {{"+quit"}, "\nQuitting\n"},
      {{"+quit", "bye", "now"}, "\nQuitting: bye now\n"},
      {{"-set", "common.pedanticShutdown", "0", "+quit", "fast"}, "\nQuitting: fast\n"},
  };
  for (const Case& c : cases) {
    EngineResult result = RunEngine({c.args});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find(c.notice), std::string::npos) << result.err;
  }
}

// The leak checker, told to ignore what globals still point to, lists every allocation the
// pedantic shutdown left behind; none of them may be a cvar record or the registry.
TEST(Quit, PedanticShutdownReleasesEveryCvar) {
  if (!TestSupport::kAddressSanitizer) GTEST_SKIP() << "needs LeakSanitizer";
  EngineResult result =
      RunEngine({.args = {"+set", "test.user", "x", "+quit"},
                 .env = {{"LSAN_OPTIONS",
                          "detect_leaks=1:use_globals=0:use_stacks=0:use_tls=0:exitcode=0"}}});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_NE(result.err.find("LeakSanitizer"), std::string::npos) << result.err;
  std::size_t reports = 0;
  for (std::size_t at = result.err.find("leak of"); at != std::string::npos; ++reports) {
    std::size_t next = result.err.find("leak of", at + 1);
    std::string report = result.err.substr(at, next - at);
    // The one command object shared by every cvar name and the command registry's own table,
    // which grows when a cvar adds its name, live for the whole process.
    bool cvarRecord = report.find("CvarRegistry.cpp") != std::string::npos &&
                      report.find("GetCvarCommand") == std::string::npos &&
                      report.find("Cmd::AddCommand") == std::string::npos;
    EXPECT_FALSE(cvarRecord) << report;
    at = next;
  }
  EXPECT_GT(reports, 0u);
}

TEST(Quit, TerminationSignalQuits) {
  for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGPIPE}) {
    EngineProcess engine({});
    ASSERT_TRUE(engine.WaitForLog(kInitialized));
    engine.Signal(signal);
    EngineResult result = engine.Wait();
    EXPECT_TRUE(result.exited) << signal;
    EXPECT_EQ(result.status, 0) << signal << "\n" << result.err;
    EXPECT_NE(result.err.find("\nQuitting\n"), std::string::npos) << signal;
  }
}

TEST(Quit, SecondSignalForcesTheShutdown) {
  // The main thread is stuck, so the quit that the first signal queues never runs.
  EngineProcess engine({{"+injectFault", "freeze", "60"}});
  ASSERT_TRUE(engine.WaitForLog(kInitialized));
  // The renderer's start, slow under emulation, ends with its report; the freeze comes next.
  ASSERT_TRUE(engine.WaitForLog("MODE: "));
  Sleep(200);
  engine.Signal(SIGINT);
  Sleep(200);
  engine.Signal(SIGTERM);
  EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("Warn: Forcing shutdown from signal: Terminated"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Quitting"), std::string::npos);
}

TEST(Quit, SignalAfterTheDeadlineEndsAStuckShutdown) {
  // The log fills a small pipe that nobody reads: the frame and then the forced shutdown block
  // while they log.
  EngineProcess engine({{"-set", "logs.suppression.enabled", "0", "-set", "common.framerate.max",
                         "-1", "+set", "com_speeds", "1"}});
  ASSERT_TRUE(engine.WaitForLog(kInitialized));
  ASSERT_TRUE(engine.WaitForFullLogPipe());
  Sleep(500);
  engine.Signal(SIGINT);
  Sleep(300);
  engine.Signal(SIGINT);  // taken by the forced shutdown two seconds after the first
  Sleep(2500);
  engine.Signal(SIGINT);  // within a second of the forced shutdown's start: ignored
  Sleep(2000);
  EXPECT_TRUE(engine.Running());
  engine.Signal(SIGINT);
  EngineResult result = engine.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 255);
}

}  // namespace
