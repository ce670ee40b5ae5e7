/*
 * Runs a native module on a thread inside the engine process and ends it again. The thread reports
 * its end through the running flag of the shared state, which StopInProcessNativeVM waits on for a
 * limited time. A thread that ends is joined and its library unloaded; one that does not is
 * detached and listed in DetachedModules, which the next start consults. The module's connection
 * must be closed before stopping, since that is what asks the thread to end.
 */
#include "engine/vm/InProcessModule.h"

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/System.h"

namespace VM {
namespace {

using VMMainFunction = int (*)(int socketFd);

// How long a module's thread gets to end after its connection was closed.
constexpr auto kThreadStopTimeout = std::chrono::milliseconds(500);

// A library whose thread was detached: loaded for good, and not started again while it may run.
struct DetachedModule {
  Sys::DynamicLib library;
  std::shared_ptr<InProcessThreadState> state;
};

// Allocated once and never freed: destroying the list at exit would unload libraries whose threads
// may still be running.
std::vector<DetachedModule>& DetachedModules() {
  static auto* modules = new std::vector<DetachedModule>();
  return *modules;
}

bool MayStillRun(InProcessThreadState& state) {
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.running;
}

bool HasDetachedThread(const Sys::DynamicLib& library) {
  for (const DetachedModule& module : DetachedModules()) {
    // Loading the same library again yields the same handle, so the comparison finds earlier
    // starts. An entry whose thread has ended since does not block a new one.
    if (module.library.SameLibrary(library) && MayStillRun(*module.state)) return true;
  }
  return false;
}

}  // namespace

void CreateInProcessNativeVM(IPC::Socket moduleEnd, const std::string& path, InProcessInfo& info) {
  std::string errorText;
  info.library = Sys::DynamicLib::Open(path, errorText);
  if (!info.library) Sys::Drop("VM: Failed to load shared library VM %s: %s", path, errorText);
  if (HasDetachedThread(info.library)) {
    // This gives back only the reference just taken; the entry in DetachedModules keeps the
    // library loaded.
    info.library.Close();
    Log::Warn("VM: %s still runs on a thread that did not stop; not starting it again", path);
    Sys::Drop("VM: Could not start %s: its previous thread is still running", path);
  }
  auto vmMain = reinterpret_cast<VMMainFunction>(info.library.Symbol("vmMain", errorText));
  if (vmMain == nullptr) Sys::Drop("VM: Could not find vmMain function in %s: %s", path, errorText);

  info.state = std::make_shared<InProcessThreadState>();
  // Set before the thread exists, because a vmMain that returns at once would otherwise have its
  // false overwritten.
  info.state->running = true;
  // The thread owns the module end; when no thread can be made, the end goes with the callable.
  try {
    info.thread =
        std::thread([vmMain, state = info.state, socket = std::move(moduleEnd)]() mutable {
          // The raw descriptor is released from its wrappers, so closing it is up to vmMain.
          vmMain(socket.Release().Release());
          std::lock_guard<std::mutex> lock(state->mutex);
          state->running = false;
          state->stopped.notify_one();
        });
  } catch (const std::system_error& err) {
    info.state->running = false;
    Sys::Drop("VM: Could not create thread for VM: %s", err.what());
  }
}

void StopInProcessNativeVM(InProcessInfo& info) {
  bool stopped;
  {
    std::unique_lock<std::mutex> lock(info.state->mutex);
    // The predicate covers a thread that ended before the wait began, as well as spurious wakeups.
    stopped = info.state->stopped.wait_for(lock, kThreadStopTimeout,
                                           [&] { return !info.state->running; });
  }
  if (stopped) {
    Log::Notice("Waiting for the VM thread...");
    // Joining comes before Close, so the library is not unloaded under a thread that may still be
    // in its code.
    info.thread.join();
    info.library.Close();
  } else {
    Log::Notice("The VM thread doesn't seem to stop, detaching it (bad things WILL ensue)");
    info.thread.detach();
    DetachedModules().push_back({std::move(info.library), info.state});
  }
  info.state.reset();
}

}  // namespace VM
