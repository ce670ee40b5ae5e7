/*
 * Turns terminal input into console events, one source per pass. PollTerminalInput prefers an
 * active curses or plain console; otherwise it polls the LineInput that SetStdinOpen creates and
 * destroys. That reader gathers bytes in partial_ until Deliver can queue them as lines.
 */
#include "engine/core/TerminalInput.h"

#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

#include "engine/core/ConsoleCurses.h"
#include "engine/core/ConsoleTTY.h"
#include "engine/core/EventQueue.h"

namespace Console {
namespace {

std::optional<LineInput>& StdinInput() {
  static std::optional<LineInput> input;
  return input;
}

}  // namespace

void LineInput::Deliver(std::string line) {
  // The event carries text: anything from a zero byte on is not part of it.
  line.resize(std::strlen(line.c_str()));
  Com_QueueEvent(std::make_unique<Sys::ConsoleInputEvent>(std::move(line)));
}

void LineInput::Poll() {
  if (!open_) return;
  pollfd waiting{fd_, POLLIN, 0};
  // The zero timeout makes poll return at once. POLLHUP is accepted too, so that read can report
  // the end of a closed pipe.
  if (poll(&waiting, 1, 0) <= 0 || !(waiting.revents & (POLLIN | POLLHUP))) return;

  char buffer[kStdinReadSize];
  ssize_t got = read(fd_, buffer, sizeof(buffer));
  if (got < 0) return;
  if (got == 0) {
    open_ = false;
    if (!partial_.empty()) Deliver(std::move(partial_));
    partial_.clear();
    return;
  }

  partial_.append(buffer, std::size_t(got));
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    Deliver(partial_.substr(start, end - start));
  }
  // With "ab\ncd\nef" the loop delivers "ab" and "cd" and leaves start at 6, so "ef" stays for the
  // next read.
  partial_.erase(0, start);
  while (partial_.size() >= kMaxInputLine) {
    Deliver(partial_.substr(0, kMaxInputLine));
    partial_.erase(0, kMaxInputLine);
  }
}

void SetStdinOpen(bool open) {
  std::optional<LineInput>& input = StdinInput();
  // Opening again replaces the reader, which discards an unfinished line.
  if (open)
    input.emplace(STDIN_FILENO);
  else
    input.reset();
}

bool StdinOpen() {
  const std::optional<LineInput>& input = StdinInput();
  return input && input->Open();
}

void PollTerminalInput() {
  if (Curses::Active()) {
    Curses::PollInput();
    return;
  }
  if (TTY::Active()) {
    TTY::PollInput();
    return;
  }
  std::optional<LineInput>& input = StdinInput();
  if (input) input->Poll();
}

}  // namespace Console
