/*
 * Drives loggers and the free logging functions, then checks what arrives at a capturing target, a
 * log file or a deliberately awkward target. A message passes the level filter, is formatted, may
 * be suppressed as a repeat, and is then dispatched to target slots, where a target can refuse a
 * batch and get it again later. Suppression settings, logger levels and registered targets are
 * global, so the fixture resets the suppression settings and tests that replace a target put the
 * usual one back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/LogTargets.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

// Tests change these settings freely, so each starts from the same values. The interval is in
// milliseconds.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Suppression().enabled = true;
    Log::Suppression().interval = 2000;
    Log::Suppression().count = 10;
    Log::Suppression().bufferSize = 50;
  }
  TestSupport::CaptureTarget capture;
};

// Counts how often its stream operator runs, which reveals whether a message was formatted at all.
// The counter is borrowed and must outlive the log call.
struct CountsFormatting {
  std::atomic<int>* counter;
};
std::ostream& operator<<(std::ostream& os, const CountsFormatting& c) {
  ++*c.counter;
  return os << "formatted";
}

TEST_F(LogTest, LevelDecorationAndPrefix) {
  Log::Logger logger("test.decoration", "[T]", Log::Level::DEBUG);
  logger.Warn("careful %d", 1);
  logger.Notice("plain %s", "notice");
  logger.Verbose("chatty");
  logger.Debug("deep %d", 2);
  Log::Print("printed");
  // The level mark comes before the logger's prefix. Notice and verbose lines carry no mark, and
  // Log::Print adds neither.
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"^3Warn: [T] careful 1", "[T] plain notice",
                                                        "[T] chatty", "^5Debug: [T] deep 2",
                                                        "printed"}));
}

TEST_F(LogTest, LongLinesAreCutWithAMark) {
  const std::string longest(Log::kMaxLineLength, 'a');
  Log::Print(longest);
  Log::Print(longest + "bc");
  // A character that straddles the limit is dropped whole.
  Log::Print(std::string(Log::kMaxLineLength - 1, 'a') + "\xc3\xa9z");
  // Dispatching directly skips Log::Print, yet the same limit applies: of three limits' worth of
  // text, two are reported as cut.
  Log::DispatchToTargets(std::string(3 * Log::kMaxLineLength, 'd'), 1 << Log::GRAPHICAL);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], longest);
  EXPECT_EQ(lines[1], longest + " [... 2 more bytes]");
  // The limit falls between the two bytes of the accented character, so both go together with the
  // z: 3 bytes.
  EXPECT_EQ(lines[2], std::string(Log::kMaxLineLength - 1, 'a') + " [... 3 more bytes]");
  EXPECT_EQ(lines[3], std::string(Log::kMaxLineLength, 'd') +
                          Str::Format(" [... %zu more bytes]", 2 * Log::kMaxLineLength));
}

TEST_F(LogTest, FilteredCallsFormatNothing) {
  Log::Logger logger("test.filter", "", Log::Level::WARNING);
  std::atomic<int> formatted{0};
  logger.Notice("%s", CountsFormatting{&formatted});
  logger.Debug("%s", CountsFormatting{&formatted});
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(capture.Lines().empty());
  logger.Warn("%s", CountsFormatting{&formatted});
  EXPECT_EQ(formatted, 1);
  // Copies and loggers of the same name share one level setting.
  Log::Logger same("test.filter");
  EXPECT_EQ(same.Setting(), logger.Setting());
  // Writing through one logger's setting changes what the other lets through, since both hold the
  // same object.
  same.Setting()->value = int(Log::Level::NOTICE);
  logger.Notice("now shown");
  EXPECT_EQ(capture.Lines().back(), "now shown");
}

TEST_F(LogTest, LevelWords) {
  struct Case {
    const char* text;
    bool ok;
    Log::Level level;
  } cases[] = {{"debug", true, Log::Level::DEBUG},     {"all", true, Log::Level::DEBUG},
               {"verbose", true, Log::Level::VERBOSE}, {"notice", true, Log::Level::NOTICE},
               {"info", true, Log::Level::NOTICE},     {"warning", true, Log::Level::WARNING},
               {"warn", true, Log::Level::WARNING},    {"Warning", false, Log::Level::NOTICE},
               {"", false, Log::Level::NOTICE},        {"3", false, Log::Level::NOTICE}};
  // Words match exactly, in lower case; a number is no level. The level is compared just for
  // accepted words.
  for (const Case& c : cases) {
    Log::Level level = Log::Level::NOTICE;
    EXPECT_EQ(Log::ParseLevel(c.text, level), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(level, c.level) << c.text;
    }
  }
}

TEST_F(LogTest, RepeatsAreSuppressedAfterTheCount) {
  Log::Logger logger("test.suppress");
  // Repeats are matched by their format string, not the finished text, so the changing number
  // doesn't make these lines different.
  for (int i = 0; i < 12; ++i) logger.Notice("spam %d", i);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "spam 0");
  // The tenth line is the last one shown and carries the note; the remaining two are dropped.
  EXPECT_EQ(lines[9], "spam 9 [further messages like this will be suppressed]");

  // The table is shared between loggers: the same format elsewhere is still suppressed.
  Log::Logger other("test.suppress.other");
  other.Notice("spam %d", 99);
  EXPECT_EQ(capture.Lines().size(), 10u);

  // Debug lines and loggers without suppression are never counted.
  Log::Logger quiet("test.suppress.debug", "", Log::Level::DEBUG);
  for (int i = 0; i < 12; ++i) quiet.Debug("spam %d", i);
  Log::Logger unsuppressed("test.suppress.off");
  unsuppressed.SetSuppression(false);
  for (int i = 0; i < 12; ++i) unsuppressed.Notice("spam %d", i);
  // The 10 earlier lines plus 12 debug lines plus 12 unsuppressed ones make 34.
  EXPECT_EQ(capture.Lines().size(), 34u);
}

TEST_F(LogTest, CountOfOneShowsOnlyTheFirst) {
  Log::Suppression().count = 1;
  for (int i = 0; i < 3; ++i) Log::Notice("once only %d", i);
  // With a count of 1 the first line is also the last, but it goes out without the note.
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"once only 0"});
}

TEST_F(LogTest, OldEntriesStopMatching) {
  Log::Suppression().count = 3;
  Log::Suppression().interval = 50;
  Log::Notice("slow repeat");
  Log::Notice("slow repeat");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // The entry has expired: the next two start a fresh count and the note has not come yet.
  Log::Notice("slow repeat");
  Log::Notice("slow repeat");
  // Without expiry the third line would reach the count of 3 and carry the note.
  for (const std::string& line : capture.Lines()) EXPECT_EQ(line, "slow repeat");
  EXPECT_EQ(capture.Lines().size(), 4u);
}

TEST_F(LogTest, ShrinkingTheBufferForgetsEntries) {
  Log::Suppression().count = 1;
  Log::Notice("first kind");
  // The smaller size takes effect on the next message, with no call to apply it.
  Log::Suppression().bufferSize = 1;
  Log::Notice("second kind");  // takes the only entry left
  Log::Notice("first kind");   // forgotten: shown again
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"first kind", "second kind", "first kind"}));
}

TEST_F(LogTest, RefusedLinesWaitThenOverflow) {
  capture.SetRefuse(true);
  for (int i = 1; i <= 600; ++i) Log::Print(Str::Format("pending %d", i));
  capture.SetRefuse(false);
  // A new line makes the target's waiting batch go out again, now together with this line.
  Log::Print("pending 601");
  auto lines = capture.Lines();
  // The 513th line emptied the batch; lines 514 to 601 arrive.
  ASSERT_EQ(lines.size(), 88u);
  EXPECT_EQ(lines.front(), "pending 514");
  EXPECT_EQ(lines.back(), "pending 601");
}

// Flushes before moving, as a stream needs when it goes from writing to reading. Reading up to the
// end of the file leaves the position there, so later log lines are appended and the same file can
// be read again.
std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) text.append(buf, n);
  return text;
}

TEST_F(LogTest, LogFileReceivesEarlierLinesOnceOpen) {
  // With no file set, lines are kept until one is, which is how the warning below ends up in a
  // file opened after it.
  Log::SetLogFile(nullptr);
  Log::Warn("before the file %d", 1);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Log::SetLogFile(file);
  Log::Notice("after the file");
  std::string text = ReadAll(file);
  // Searches rather than compares, because lines kept from earlier tests may come first in the
  // file.
  EXPECT_NE(text.find("^3Warn: before the file 1\nafter the file\n"), std::string::npos) << text;

  // Inactive: nothing written and nothing kept.
  Log::SetLogFileActive(false);
  Log::Notice("while inactive");
  Log::SetLogFileActive(true);
  Log::Notice("active again");
  text = ReadAll(file);
  EXPECT_EQ(text.find("while inactive"), std::string::npos);
  EXPECT_NE(text.find("active again"), std::string::npos);
  Log::SetLogFile(nullptr);
}

TEST_F(LogTest, LogFileWriteErrorDropsLinesAndWarnsOnce) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Writes to /dev/full fail for lack of space. Without buffering the failure shows up at the
  // write itself instead of at some later flush.
  std::setvbuf(full, nullptr, _IONBF, 0);
  Log::SetLogFile(full);
  Log::Notice("lost line one");
  Log::Notice("lost line two");
  auto lines = capture.Lines();
  int warnings = 0;
  for (const std::string& line : lines) {
    if (line.find("Error writing to the log file") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1);
  Log::SetLogFile(nullptr);
}

// A target that reports a failure of its own to other slots on every batch, as the terminal and
// log-file targets do on write errors.
class ComplainingTarget : public Log::Target {
 public:
  explicit ComplainingTarget(int complaintMask) : mask_(complaintMask) {}
  bool Process(const std::vector<std::string>& batch) override {
    for (const std::string& line : batch) {
      // Complaints are not answered with further complaints; without this check the two targets
      // would trigger each other endlessly.
      if (line.rfind("complaint", 0) != 0) Log::DispatchToTargets("complaint", mask_);
    }
    return true;
  }

 private:
  int mask_;
};

TEST_F(LogTest, TargetsReportingFailuresOnEachOtherDoNotDeadlock) {
  // Each mask leaves out the target's own slot and names the other's, so two threads can be inside
  // the two targets at once, each dispatching to the other. A deadlock would show as a join that
  // never returns.
  ComplainingTarget terminal((1 << Log::GRAPHICAL) | (1 << Log::LOGFILE));
  ComplainingTarget logFile((1 << Log::GRAPHICAL) | (1 << Log::TTY));
  Log::RegisterTarget(Log::TTY, &terminal);
  Log::RegisterTarget(Log::LOGFILE, &logFile);
  Log::Suppression().enabled = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 300; ++i) Log::Print("line");
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Both targets are locals, so the usual ones must be registered again before this function ends
  // and leaves dangling pointers.
  Log::RegisterTarget(Log::TTY, &Log::TTYTarget::Instance());
  Log::RegisterTarget(Log::LOGFILE, &Log::LogFileTarget::Instance());
  int lines = 0;
  // Complaints reach the capture target too, so just the original lines are counted: 4 threads
  // times 300.
  for (const std::string& line : capture.Lines()) lines += line == "line";
  EXPECT_EQ(lines, 1200);
}

TEST_F(LogTest, ConcurrentCallsDeliverEveryLine) {
  // All threads use one format string, so suppression would hide nearly all of the 1600 lines.
  Log::Suppression().enabled = false;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      Log::Logger logger("test.threads");
      for (int i = 0; i < kLines; ++i) logger.Notice("thread %d line %d", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(capture.Lines().size(), std::size_t(kThreads * kLines));
}

}  // namespace
