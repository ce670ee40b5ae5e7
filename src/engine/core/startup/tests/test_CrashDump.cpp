// Crash dumps with real engine processes. The engine forks at start-up and the process the test
// started becomes the crash server, which passes termination signals on and ends like the engine.
// Under user-mode emulation the engine cannot execute the server (an ARM program starting another
// one), so there it must go on without crash dumps, still watched by the process the test started.
#include <filesystem>

#include "engine/core/tests/FileLoggedEngine.h"

namespace {

using TestSupport::FileLoggedEngine;
using TestSupport::ScratchDir;
using Strings = std::vector<std::string>;

const char kReady[] = "--- Common Initialization Complete ---";
const char kStarted[] = "Starting crash logging server";

// Wrapped in std::string so that the contents are compared, not pointers.
bool Emulated() { return std::string(CORVEX_EMULATOR) != ""; }

// With an error code, a missing directory gives an end iterator instead of throwing, so the result
// is simply empty.
Strings CrashReports(const std::string& home) {
  Strings reports;
  std::error_code err;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/crashdump", err))
    reports.push_back(TestSupport::ReadWholeFile(entry.path().string()));
  return reports;
}

class CrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(home); }

  std::unique_ptr<FileLoggedEngine> Start(const Strings& options) {
    Strings args{"-set", "common.pedanticShutdown", "1", "-homepath", home};
    args.insert(args.end(), options.begin(), options.end());
    return std::make_unique<FileLoggedEngine>(scratch / "engine.log", args,
                                           Strings{"TMPDIR=" + scratch.Path()});
  }

  ScratchDir scratch;
  std::string home = scratch / "home";
};

TEST_F(CrashDumpTest, ASegmentationFaultLeavesAReport) {
  auto engine = Start({"+injectFault", "segfault"});
  // The crash handler waits for the server's acknowledgement, at most ten seconds, before the
  // engine's own crash handling takes over. The server then ends with the engine's status, so the
  // report should be on disk once this returns.
  EXPECT_EQ(engine->ExitStatus(), 1) << engine->Output();
  const std::string output = engine->Output();
  EXPECT_NE(output.find("Crashed with signal 11"), std::string::npos) << output;
  Strings reports = CrashReports(home);
  if (Emulated()) {
    // The failed exec is reported with this text whether the trial run or the real start hits it.
    EXPECT_NE(output.find("Failed to start crash logging server: exec "), std::string::npos)
        << output;
    EXPECT_TRUE(reports.empty());
    return;
  }
  EXPECT_NE(output.find(kStarted), std::string::npos) << output;
  ASSERT_EQ(reports.size(), 1u) << output;
  const std::string& report = reports[0];
  EXPECT_EQ(report.rfind("Brindlemarch crash report\n", 0), 0u) << report;
  EXPECT_NE(report.find("\nSignal: 11 (Segmentation fault)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nBacktrace:\n  #0 0x"), std::string::npos) << report;
  // At least one frame must be resolved to the engine's binary plus an offset, not just a bare
  // address.
  EXPECT_NE(report.find("/corvex+0x"), std::string::npos) << report;
  EXPECT_NE(report.find("\nMemory map:\n"), std::string::npos) << report;
}

TEST_F(CrashDumpTest, TerminationReachesTheEngineThroughTheServer) {
  auto engine = Start({});
  // Waiting for the end of initialization makes sure the signal meets a running engine with its
  // relay in place.
  ASSERT_TRUE(engine->WaitForOutput(kReady)) << engine->Output();
  EXPECT_NE(engine->Output().find(Emulated() ? "Failed to start crash logging server" : kStarted),
            std::string::npos)
      << engine->Output();
  // With the server running, this pid is the server's, not the engine's. The signal comes from
  // another process through kill, which is the kind the relay forwards.
  kill(engine->Pid(), SIGTERM);
  // A relay copies the way its child ended, so 0 means that the engine quit in an orderly way and
  // did not die of the signal.
  EXPECT_EQ(engine->ExitStatus(), 0) << engine->Output();
  EXPECT_NE(engine->Output().find("Quitting"), std::string::npos);
}

TEST_F(CrashDumpTest, NoServerWhenDisabled) {
  // Either the switch or the cvar alone must be enough to prevent the start.
  for (const Strings& options : {Strings{"-nocrashhandler", "+quit"},
                                 Strings{"-set", "common.breakpad.enabled", "0", "+quit"}}) {
    auto engine = Start(options);
    EXPECT_EQ(engine->ExitStatus(), 0) << options[0];
    // This shorter text is part of both the success notice and the failure warnings, so its
    // absence shows that no start was even attempted.
    EXPECT_EQ(engine->Output().find("crash logging server"), std::string::npos) << options[0];
    // The directory is created before the handlers are considered, so it exists even when they are
    // off.
    EXPECT_TRUE(std::filesystem::is_directory(home + "/crashdump")) << options[0];
    // Both passes log to the same path; removing the file keeps the first run's output out of the
    // second's checks.
    std::filesystem::remove(scratch / "engine.log");
  }
}

}  // namespace
