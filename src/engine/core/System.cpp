#include "engine/core/System.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Singleton.h"
#include "engine/core/TerminalConsole.h"

namespace Sys {
namespace {

// Taken by whichever unit asks first during static initialisation, so that it is right even for
// code that runs before this unit's own initialisers.
std::thread::id MainThreadId() {
  static const std::thread::id id = std::this_thread::get_id();
  return id;
}

const bool mainThreadRecorded = (MainThreadId(), true);

// Only the main thread counts its drops, so these need no lock.
long long lastDropTime = 0;
int rapidDropCount = 0;

// Drop throws on this thread although it is not the main thread.
thread_local bool catchesDrops = false;

std::atomic<bool> fatalErrorEntered{false};
std::atomic<bool> pedanticShutdown{false};

constexpr long long kRapidDropNanoseconds = 99'999'999;
// The drop that brings the count of rapid drops in a row to this is fatal: the fourth of a burst.
constexpr int kFatalRapidDropCount = 3;

std::atomic<ReleaseHook> pedanticReleaseHook{nullptr};

[[noreturn]] void OutOfMemory() { Error("Out of memory"); }

const bool newHandlerInstalled = (std::set_new_handler(OutOfMemory), true);

}  // namespace

bool OnMainThread() { return std::this_thread::get_id() == MainThreadId(); }

long long SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Milliseconds() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

DropCatcher::DropCatcher() { catchesDrops = true; }
DropCatcher::~DropCatcher() { catchesDrops = false; }

void Drop(std::string message) {
  if (!OnMainThread()) {
    if (!catchesDrops) Error(std::move(message));
    throw DropErr(true, std::move(message));
  }
  long long now = SteadyNanoseconds();
  if (now - lastDropTime <= kRapidDropNanoseconds) {
    if (++rapidDropCount >= kFatalRapidDropCount) Error(std::move(message));
  } else {
    rapidDropCount = 0;
  }
  lastDropTime = now;
  throw DropErr(true, std::move(message));
}

void ForgetDrops() {
  lastDropTime = 0;
  rapidDropCount = 0;
}

void Error(std::string message) {
  if (fatalErrorEntered.exchange(true)) _exit(-1);
  Log::Warn(message);
  Shutdown(true, message);
  Exit(1);
}

void Shutdown(bool error, std::string_view message) {
  std::fflush(stdout);
  std::fflush(stderr);
  Singleton::Release();
  if (Application::Application* app = Application::BuiltApp()) {
    app->Shutdown(error, std::string(message));
  }
  if (PedanticShutdown()) {
    if (ReleaseHook release = pedanticReleaseHook.load()) release();
    // FIXME: the cvar registry has no release operation yet; its records stay until exit.
  }
  Console::StopTerminal();
  if (!Log::FlushLogFile()) Log::Warn("Error flushing log file");
}

void SetPedanticReleaseHook(ReleaseHook release) { pedanticReleaseHook.store(release); }

void Exit(int status) {
  Log::SetExiting();
  if (PedanticShutdown()) std::exit(status);
  std::fflush(nullptr);
  _exit(status);
}

void SetPedanticShutdown(bool pedantic) { pedanticShutdown.store(pedantic); }

bool PedanticShutdown() {
  // The pedantic procedures release state that only the main thread may touch, and exit handlers
  // must not run while a main thread still goes on: a shutdown from another thread (a forced
  // shutdown, a fatal error of a worker) leaves them out.
  return pedanticShutdown.load() && OnMainThread();
}

}  // namespace Sys
