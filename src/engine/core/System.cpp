#include "engine/core/System.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/CvarRegistry.h"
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

// A fatal error of another thread, waiting for the main thread to shut down. Whoever takes the
// message runs the shutdown; the other side never does.
std::mutex pendingFatalMutex;
std::optional<std::string> pendingFatalMessage;
std::atomic<bool> fatalPending{false};
// Set once the main thread reaches the frame loop's safe points.
std::atomic<bool> mainThreadTakesFatalErrors{false};
constexpr auto kMainThreadFatalWait = std::chrono::seconds(1);

std::optional<std::string> TakePendingFatal() {
  std::lock_guard<std::mutex> lock(pendingFatalMutex);
  std::optional<std::string> message = std::move(pendingFatalMessage);
  pendingFatalMessage.reset();
  return message;
}

// On a thread other than the main one: offers the shutdown to the main thread; returns when it
// did not come, so that the caller shuts down itself.
void HandFatalErrorToMainThread(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(pendingFatalMutex);
    pendingFatalMessage = message;
  }
  fatalPending.store(true);
  std::this_thread::sleep_for(kMainThreadFatalWait);
  if (TakePendingFatal()) return;
  // The main thread has it and ends the process.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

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

void DropRecovered() {
  if (lastDropTime != 0) lastDropTime = SteadyNanoseconds();
}

void ForgetDrops() {
  lastDropTime = 0;
  rapidDropCount = 0;
}

void Error(std::string message) {
  if (fatalErrorEntered.exchange(true)) _exit(-1);
  Log::Warn(message);
  if (!OnMainThread() && mainThreadTakesFatalErrors.load()) HandFatalErrorToMainThread(message);
  Shutdown(true, message);
  Exit(1);
}

void RunPendingFatalError() {
  mainThreadTakesFatalErrors.store(true);
  if (!fatalPending.load()) return;
  if (std::optional<std::string> message = TakePendingFatal()) {
    Shutdown(true, *message);
    Exit(1);
  }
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
    Cvar::ReleaseRegistry();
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
