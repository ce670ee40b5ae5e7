// "quit", and "injectFault", which exercises the drop, fatal-error and crash paths on purpose.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"

namespace Sys {

class QuitCmd : public Cmd::StaticCmd {
 public:
  QuitCmd() : StaticCmd("quit", Cmd::BASE, "quits the program") {}

  void Run(const Cmd::Args& args) const override {
    std::string reason = args.Join(1);
    if (reason.empty()) {
      Log::Notice("Quitting");
    } else {
      Log::Notice("Quitting: %s", reason);
    }
    // Shutdown returns, so Exit must follow it to end the process; false marks a normal end and
    // the reason becomes the message.
    Shutdown(false, reason);
    Exit(0);
  }
};

const QuitCmd quitCmd;

}  // namespace Sys

namespace {

class InjectFaultCmd : public Cmd::StaticCmd {
 public:
  InjectFaultCmd() : StaticCmd("injectFault", "make the program error and crash") {}

  void Run(const Cmd::Args& args) const override {
    std::vector<std::string> words = args.ArgVector();
    // A last word "thread" is cut off before the fault is read: "injectFault freeze 5 thread" runs
    // as "injectFault freeze 5", so DoFault still counts three words.
    if (words.size() >= 2 && Str::IsIEqual(words.back(), "thread")) {
      words.pop_back();
      // The closure owns its arguments because the detached thread may outlive this call. No
      // DropCatcher lives on that thread, so a drop there is fatal.
      std::thread([faultArgs = Cmd::Args(std::move(words))] { DoFault(faultArgs); }).detach();
      return;
    }
    if (!DoFault(args)) {
      Print(
          "Usage: %s (drop | error | segfault | intdiv | floatdiv | unreachable | exception | "
          "throw | terminate | abort | freeze <seconds>) [thread]",
          args.Argv(0));
    }
  }

  // Performs the fault that args name; false when there is no such fault.
  static bool DoFault(const Cmd::Args& args) {
    std::string fault = Str::ToLower(args.Argv(1));
    float seconds = 0.0f;
    // Without a readable number of seconds this test fails, and the chain ends in the last branch,
    // which returns false.
    if (fault == "freeze" && args.Argc() == 3 && Str::ToFloat(args.Argv(2), seconds)) {
      int start = Sys::Milliseconds();
      // Spins without sleeping, so the calling thread does nothing else: 1.5 seconds hold it until
      // 1500 ms have passed.
      while (Sys::Milliseconds() - start < double(seconds) * 1000.0) {
      }
    } else if (fault == "drop") {
      Sys::Drop("drop from injectFault command");
    } else if (fault == "error") {
      Sys::Error("error from injectFault command");
    } else if (fault == "segfault") {
      std::raise(SIGSEGV);
    } else if (fault == "intdiv") {
      // Integer division by zero does not trap on every processor (ARM returns 0), so the signal
      // it raises elsewhere is raised directly.
      std::raise(SIGFPE);
    } else if (fault == "floatdiv") {
      // volatile keeps the compiler from dropping the division; 0/0 gives NaN, and execution goes
      // on unless floating-point traps are enabled.
      volatile float zero = 0.0f;
      volatile float result = zero / zero;
      static_cast<void>(result);
    } else if (fault == "exception") {
      std::vector<int> empty;
      static_cast<void>(empty.at(0));
    } else if (fault == "throw") {
      // An int is not a std::exception, so handlers for that type do not catch it.
      throw 42;
    } else if (fault == "terminate") {
      std::terminate();
    } else if (fault == "abort") {
      std::abort();
    } else {
      return false;
    }
    return true;
  }
};

const InjectFaultCmd injectFaultCmd;

}  // namespace
