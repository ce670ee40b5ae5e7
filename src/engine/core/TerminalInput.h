// Console lines typed on the terminal the engine was started from, read without ever blocking.
// Main thread only: the event loop polls once each time its queue has run empty.
#pragma once

#include <cstddef>
#include <string>

namespace Console {

// A read from standard input takes at most this many bytes.
constexpr std::size_t kStdinReadSize = 256;
// A line that grows past this without a newline is delivered in pieces of this length.
constexpr std::size_t kMaxInputLine = 65536;

// Plain lines from a descriptor that is not run as a terminal console (a pipe, a file, or a
// terminal left in its own line mode). Each complete line becomes a console input event; a
// partial line waits for its newline and is delivered when the input ends, so no character is lost
// whatever the reads return.
class LineInput {
 public:
  explicit LineInput(int fd) : fd_(fd) {}

  // At most one read, and only when data is waiting.
  void Poll();
  // False once the input has ended.
  bool Open() const { return open_; }

 private:
  void Deliver(std::string line);

  int fd_;
  bool open_ = true;
  std::string partial_;
};

// Whether the standard-input path is in use; the terminal console start-up decides.
void SetStdinOpen(bool open);
bool StdinOpen();

// One pass over the terminal: the curses console's keys when it runs, else the plain terminal
// console's bytes, else plain lines of standard input.
void PollTerminalInput();

}  // namespace Console
