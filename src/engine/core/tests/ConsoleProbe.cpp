// console_probe tty|curses: runs one terminal console the way the engine does (input poll, then
// the command buffer, every few milliseconds) for the terminal tests, with a few commands that
// make output. Ends after a minute by itself, or when plain standard input ends.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/core/Command.h"
#include "engine/core/ConsoleCurses.h"
#include "engine/core/ConsoleTTY.h"
#include "engine/core/FrameRate.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/TerminalConsole.h"
#include "engine/core/TerminalInput.h"

namespace {

constexpr int kPollMicroseconds = 5000;
constexpr int kLifetimeMs = 60000;

int IntArg(const Cmd::Args& args, int index) {
  int value = 0;
  Str::ParseInt(args.Argv(index), value);
  return value;
}

// probe_spam <count>: that many numbered lines.
class SpamCmd : public Cmd::StaticCmd {
 public:
  SpamCmd() : StaticCmd("probe_spam", Cmd::BASE, "numbered lines") {}
  void Run(const Cmd::Args& args) const override {
    for (int i = 1; i <= IntArg(args, 1); ++i) Log::Print(Str::Format("spam line %d", i));
  }
};

// probe_later <ms> <text>: the text, from another thread, after a delay.
class LaterCmd : public Cmd::StaticCmd {
 public:
  LaterCmd() : StaticCmd("probe_later", Cmd::BASE, "a line from another thread later") {}
  void Run(const Cmd::Args& args) const override {
    int delay = IntArg(args, 1);
    std::string text = args.Argv(2);
    std::thread([delay, text] {
      usleep(useconds_t(delay) * 1000);
      Log::Print(text);
    }).detach();
  }
};

// probe_threadlog <count>: that many lines from another thread, while input goes on.
class ThreadLogCmd : public Cmd::StaticCmd {
 public:
  ThreadLogCmd() : StaticCmd("probe_threadlog", Cmd::BASE, "lines from another thread") {}
  void Run(const Cmd::Args& args) const override {
    int count = IntArg(args, 1);
    std::thread([count] {
      for (int i = 1; i <= count; ++i) {
        Log::Print(Str::Format("^%dthread line %d", i % 10, i));
        usleep(1000);
      }
      Log::Notice("thread log done");
    }).detach();
  }
};

// probe_long <bytes>: one line of that many characters.
class LongCmd : public Cmd::StaticCmd {
 public:
  LongCmd() : StaticCmd("probe_long", Cmd::BASE, "one long line") {}
  void Run(const Cmd::Args& args) const override {
    Log::Print(std::string(std::size_t(IntArg(args, 1)), 'L') + "END");
  }
};

// probe_warn <text>: a warning.
class WarnCmd : public Cmd::StaticCmd {
 public:
  WarnCmd() : StaticCmd("probe_warn", Cmd::BASE, "a warning") {}
  void Run(const Cmd::Args& args) const override { Log::Warn("%s", args.Argv(1)); }
};

// probe_exit: stops the console and ends the process.
class ExitCmd : public Cmd::StaticCmd {
 public:
  ExitCmd() : StaticCmd("probe_exit", Cmd::BASE, "stops the console and exits") {}
  void Run(const Cmd::Args&) const override {
    Console::StopTerminal();
    Sys::Exit(0);
  }
};

const SpamCmd spamCmd;
const LaterCmd laterCmd;
const ThreadLogCmd threadLogCmd;
const LongCmd longCmd;
const WarnCmd warnCmd;
const ExitCmd exitCmd;

}  // namespace

int main(int argc, char** argv) {
  const bool curses = argc > 1 && std::strcmp(argv[1], "curses") == 0;
  Application::SetFps(60);
  Console::StartTerminal(curses, true);
  Log::Notice("probe ready");
  bool inputEnded = false;
  while (!inputEnded && Sys::Milliseconds() < kLifetimeMs) {
    if (Console::Curses::Active())
      Console::Curses::PollInput();
    else if (Console::TTY::Active())
      Console::TTY::PollInput();
    else if (Console::StdinOpen())
      Console::PollTerminalInput();
    else
      inputEnded = true;
    Cmd::ExecuteQueuedCommands();
    usleep(kPollMicroseconds);
  }
  Console::StopTerminal();
  Sys::Exit(inputEnded ? 0 : 2);
}
