/*
 * Feeds console input through a pipe and checks the lines that come out as events. A test writes
 * to one end, LineInput polls the other and queues each finished line on the process-wide event
 * queue, and Drain takes them off again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/EventQueue.h"
#include "engine/core/TerminalInput.h"

namespace {

class LineInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    // The queue is shared by the process, so events left by earlier tests are thrown away first.
    Drain();
  }
  void TearDown() override {
    close(fds_[0]);
    // CloseWriter sets -1, which prevents closing the descriptor twice.
    if (fds_[1] != -1) close(fds_[1]);
  }

  void Write(const std::string& text) {
    ASSERT_EQ(write(fds_[1], text.data(), text.size()), ssize_t(text.size()));
  }
  void CloseWriter() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  // Polls until nothing more arrives and returns the lines queued meanwhile.
  std::vector<std::string> PollAll(Console::LineInput& input) {
    // The bound ends the loop while the pipe is still open; after the end of input, Open stops it.
    for (int i = 0; i < 1000 && input.Open(); ++i) input.Poll();
    return Drain();
  }
  static std::vector<std::string> Drain() {
    std::vector<std::string> lines;
    while (std::unique_ptr<Sys::EventBase> event = Sys::MainEventQueue().Take()) {
      EXPECT_EQ(event->type(), Sys::EventType::CONSOLE_INPUT);
      lines.push_back(static_cast<Sys::ConsoleInputEvent&>(*event).text);
    }
    return lines;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(LineInputTest, SplitsAtNewlinesAndKeepsPartialLines) {
  Console::LineInput input(fds_[0]);
  input.Poll();
  EXPECT_TRUE(Drain().empty());  // nothing waiting: no read, no event

  Write("status\nsay hi; quit\nsta");
  EXPECT_EQ(PollAll(input), (std::vector<std::string>{"status", "say hi; quit"}));
  // Completes the "sta" kept from the previous write, and the second newline gives an empty line.
  Write("tus\n\n");
  EXPECT_EQ(PollAll(input), (std::vector<std::string>{"status", ""}));
  Write("last");
  EXPECT_TRUE(PollAll(input).empty());
  // The end of input delivers the unfinished line and closes the input.
  CloseWriter();
  EXPECT_EQ(PollAll(input), std::vector<std::string>{"last"});
  EXPECT_FALSE(input.Open());
}

TEST_F(LineInputTest, LongLinesArriveWholeAcrossReads) {
  Console::LineInput input(fds_[0]);
  // Needs at least four reads, the last one for the 17 characters and the newline.
  std::string line(3 * Console::kStdinReadSize + 17, 'x');
  Write(line + "\n");
  EXPECT_EQ(PollAll(input), std::vector<std::string>{line});
}

TEST_F(LineInputTest, TextEndsAtAZeroByte) {
  Console::LineInput input(fds_[0]);
  // The explicit length of 22 keeps the zero byte in the text. It cuts off the rest of its own
  // line, but not the next line.
  Write(std::string("echo a\0garbage\necho b\n", 22));
  EXPECT_EQ(PollAll(input), (std::vector<std::string>{"echo a", "echo b"}));
}

}  // namespace
