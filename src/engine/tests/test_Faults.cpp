/*
 * Makes the real executable fail on purpose through "injectFault" and checks how each run ends:
 * going on to a normal quit, exiting with status 1, or dying from a signal. Nearly all runs are
 * scripted by their arguments; the slowly repeated drops are written to a live engine, so that
 * their timing can follow its log. Where "Quitting" must be absent, the fault itself has to have
 * ended the process.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineResult;
using TestSupport::RunEngine;

bool Has(const EngineResult& result, const std::string& text) {
  return result.err.find(text) != std::string::npos;
}

TEST(Faults, DropEndsTheGameAndTheEngineGoesOn) {
  // The echo, the disconnect and the quit come after the drop on the same command line, so their
  // effects show that the remaining commands survive it.
  EngineResult result =
      RunEngine({{"+injectFault", "drop", "+echo", "still-running", "+disconnect", "+quit"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(Has(result, "Warn: drop from injectFault command"));
  EXPECT_TRUE(Has(result, "\nstill-running"));
  // A normal end of the game is a notice.
  EXPECT_TRUE(Has(result, "\nDisconnecting.\n"));
  EXPECT_FALSE(Has(result, "Warn: Disconnecting."));
}

std::vector<std::string> Drops(int count) {
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.insert(args.end(), {"+injectFault", "drop"});
  return args;
}

TEST(Faults, FourthRapidDropIsFatal) {
  // One drop per frame, 8 ms apart.
  std::vector<std::string> three = Drops(3);
  three.push_back("+quit");
  EngineResult survived = RunEngine({three});
  EXPECT_EQ(survived.status, 0) << survived.err;

  // No "+quit" follows here: the fourth drop itself has to end the process.
  EngineResult fatal = RunEngine({Drops(4)});
  EXPECT_EQ(fatal.status, 1) << fatal.err;
  EXPECT_FALSE(Has(fatal, "Quitting"));

  // Drops 150 ms after the engine has recovered from the last one never add up, however long the
  // recovery takes (a renderer restart under a sanitizer or an emulator).
  TestSupport::EngineProcess slow({});
  // Five drops are one more than the four that are fatal in quick succession, so surviving them
  // shows that the spacing matters and not the total.
  for (int i = 0; i < 5; ++i) {
    // Taken before the write, so that both waits see only this round's output; the drop's message
    // is the same every round and an older one would match at once.
    const std::size_t offset = slow.Log().size();
    const std::string marker = "recovered " + std::to_string(i);
    slow.Write("injectFault drop\n");
    ASSERT_TRUE(slow.WaitForLogAfter(offset, "drop from injectFault command")) << slow.Log();
    // The marker is printed once the engine runs commands again, so the 150 ms below count from
    // the recovery and not from the drop.
    slow.Write("echo " + marker + "\n");
    ASSERT_TRUE(slow.WaitForLogAfter(offset, "\n" + marker)) << slow.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  slow.Write("quit\n");
  EngineResult slowResult = slow.Wait();
  EXPECT_EQ(slowResult.status, 0) << slowResult.err;
}

TEST(Faults, DropsThatAreFatal) {
  // The config file runs the drop while the engine is still initializing, which turns an otherwise
  // survivable drop into a fatal one.
  EngineResult startup =
      RunEngine({.args = {"+quit"}, .files = {{"config/autoexec.cfg", "injectFault drop\n"}}});
  EXPECT_EQ(startup.status, 1);
  EXPECT_TRUE(Has(startup, "Error during initialization: drop from injectFault command"));

  // The delay keeps the main thread from quitting for two seconds, time for the drop on the other
  // thread to end the process first. Had it not, "Quitting" would be logged.
  EngineResult thread = RunEngine({{"+injectFault", "drop", "thread", "+delay", "2s", "quit"}});
  EXPECT_EQ(thread.status, 1) << thread.err;
  EXPECT_TRUE(Has(thread, "Warn: drop from injectFault command"));
  EXPECT_FALSE(Has(thread, "Quitting"));
}

TEST(Faults, ShutdownOnDrop) {
  // Neither run here has a "+quit": with this cvar set, the end of the game ends the process too,
  // with status 1 after a drop and 0 after a plain disconnect.
  EngineResult error =
      RunEngine({{"-set", "common.shutdownOnDrop", "1", "+injectFault", "drop", "+echo", "later"}});
  EXPECT_EQ(error.status, 1) << error.err;
  EXPECT_FALSE(Has(error, "\nlater"));
  EngineResult normal = RunEngine({{"-set", "common.shutdownOnDrop", "1", "+disconnect"}});
  EXPECT_EQ(normal.status, 0) << normal.err;
}

TEST(Faults, InjectedFaults) {
  // The signal field is compared only when status is -1; otherwise the process must have exited
  // with that status. Rows that differ in crashHandlers show what the handlers change: "abort"
  // exits with status 1 with them and dies from SIGABRT without. An "exception" is reported as
  // unhandled on the main thread but ends in an abort on a thread of its own. "floatdiv" expects a
  // normal quit, since a floating-point division by zero does not trap by default.
  struct Case {
    std::vector<std::string> fault;
    bool crashHandlers;
    int status;  // -1: killed by signal
    int signal;
    std::string log;
  } cases[] = {
      {{"error"}, true, 1, 0, "Warn: error from injectFault command"},
      {{"exception"}, false, 1, 0, "Warn: Unhandled exception (St12out_of_range): "},
      {{"throw"}, false, 1, 0, "Warn: Unhandled exception of unknown type"},
      {{"segfault"}, true, 1, 0, "Warn: Crashed with signal 11: Segmentation fault"},
      {{"SegFault"}, false, -1, SIGSEGV, ""},
      {{"intdiv"}, true, 1, 0, "Warn: Crashed with signal 8: Floating point exception"},
      {{"abort"}, true, 1, 0, "Warn: Crashed with signal 6: Aborted"},
      {{"abort"}, false, -1, SIGABRT, ""},
      {{"terminate"}, true, 1, 0, "Warn: Crashed with signal 6: Aborted"},
      {{"exception", "THREAD"}, true, 1, 0, "Warn: Crashed with signal 6: Aborted"},
      {{"error", "thread"}, false, 1, 0, "Warn: error from injectFault command"},
      {{"floatdiv"}, false, 0, 0, "Quitting"},
      {{"freeze", "0.2"}, false, 0, 0, "Quitting"},
      {{"bogus"}, false, 0, 0, "Usage: injectFault (drop | error | segfault | intdiv | floatdiv"},
      {{"freeze", "soon"}, false, 0, 0, "Usage: injectFault"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"+injectFault"};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    // A fault on a thread of its own ends the process while the main thread waits to quit.
    bool onThread = c.fault.size() > 1 && (c.fault[1] == "thread" || c.fault[1] == "THREAD");
    if (onThread) {
      // "quit" has no plus sign because it is an argument of "+delay", which runs it after two
      // seconds.
      args.insert(args.end(), {"+delay", "2s", "quit"});
    } else {
      args.push_back("+quit");
    }
    EngineResult result = RunEngine({.args = args, .crashHandlers = c.crashHandlers});
    std::string name = c.fault[0] + (c.crashHandlers ? " with crash handlers" : "");
    if (c.status >= 0) {
      EXPECT_TRUE(result.exited) << name << "\n" << result.err;
      EXPECT_EQ(result.status, c.status) << name << "\n" << result.err;
    } else {
      EXPECT_EQ(result.signal, c.signal) << name << "\n" << result.err;
    }
    EXPECT_TRUE(Has(result, c.log)) << name << "\n" << result.err;
  }
}

}  // namespace
