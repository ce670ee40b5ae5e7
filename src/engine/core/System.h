// Drops, fatal errors and leaving the process.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/core/Format.h"

namespace Sys {

// Thrown by Drop to end the current game or connection without quitting. error is false for a
// normal end such as "Disconnecting.".
class DropErr : public std::exception {
 public:
  DropErr(bool error, std::string message) : error_(error), message_(std::move(message)) {}
  bool is_error() const { return error_; }
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  bool error_;
  std::string message_;
};

// Ends the current game. Fatal when called off the main thread, or as the fourth drop of a burst
// in which each came less than 100 ms after the one before.
[[noreturn]] void Drop(std::string message);
template <typename Arg, typename... Args>
[[noreturn]] void Drop(std::string_view format, const Arg& arg, const Args&... args) {
  Drop(Str::Format(format, arg, args...));
}
// While one lives on a thread other than the main thread, Drop throws there instead of being
// fatal, without counting the drop: for a thread that catches its drops and hands them to the main
// thread, which raises them again. Drops on threads without one stay fatal.
class DropCatcher {
 public:
  DropCatcher();
  ~DropCatcher();
  DropCatcher(const DropCatcher&) = delete;
  DropCatcher& operator=(const DropCatcher&) = delete;
};

// Ends the current burst of drops: the next drop is counted as the first of a new one. For
// harnesses that judge each input alone, where a burst would only mean a fast harness.
void ForgetDrops();
// The handling of the last drop is done: the time to the next drop counts from now, so that a slow
// recovery (a renderer restart, a module start) cannot hide a drop loop.
void DropRecovered();

// Logs the message, shuts everything down and exits with status 1. Entered again while a fatal
// error is being handled (on any thread) it ends the process at once with status 255. Raised on
// another thread once the frame loop runs, the shutdown is handed to the main thread, which owns
// what it stops; a main thread that does not take it within a second is stuck, and the raising
// thread shuts down itself.
[[noreturn]] void Error(std::string message);
template <typename Arg, typename... Args>
[[noreturn]] void Error(std::string_view format, const Arg& arg, const Args&... args) {
  Error(Str::Format(format, arg, args...));
}

// Run by the main thread's frame loop at its safe points: the shutdown of a fatal error another
// thread raised, which never returns; otherwise nothing.
void RunPendingFatalError();

// The common shutdown sequence shared by fatal errors and quitting: the application's own
// shutdown, then the release of what is left, then the log file. Returns.
void Shutdown(bool error, std::string_view message);

// Run by a pedantic shutdown after the application's shutdown, for what the core cannot reach
// itself (the engine's open file handles). The program installs it during start-up.
using ReleaseHook = void (*)();
void SetPedanticReleaseHook(ReleaseHook release);

// Leaves the process. Static destructors run only with a pedantic shutdown.
[[noreturn]] void Exit(int status);

// "common.pedanticShutdown": a shutdown on the main thread also releases everything and runs the
// static destructors at exit. PedanticShutdown is always false on other threads.
void SetPedanticShutdown(bool pedantic);
bool PedanticShutdown();

// True on the thread that ran static initialisation.
bool OnMainThread();

// Milliseconds of the monotonic clock since its first call.
int Milliseconds();

// Nanoseconds of the monotonic clock, from an arbitrary origin.
long long SteadyNanoseconds();

}  // namespace Sys
