// Modules of type 3: a native shared library loaded into the engine, whose entry point "vmMain"
// runs on a thread of its own and talks to the engine over its end of the socket pair only.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/ipc/Socket.h"
#include "engine/vm/DynamicLib.h"

namespace VM {

// What the module's thread shares with the engine. The thread holds it too, so that a thread the
// engine had to give up on never touches freed memory.
struct InProcessThreadState {
  std::mutex mutex;
  std::condition_variable stopped;
  bool running = false;  // vmMain has not returned yet; guarded by mutex
};

// The engine's side of one in-process module: main thread only.
struct InProcessInfo {
  std::thread thread;
  std::shared_ptr<InProcessThreadState> state;
  Sys::DynamicLib library;
};

// Loads the library at path, finds "vmMain" and runs vmMain(module end) on a new thread, which
// owns the module end from then on. Drops when the library or its entry point is missing, when a
// thread of an earlier start of the same library was given up on and may still run, or when no
// thread can be made.
void CreateInProcessNativeVM(IPC::Socket moduleEnd, const std::string& path, InProcessInfo& info);

// Waits a moment for the module's thread to end after its connection was closed, then joins it and
// unloads the library, or gives up on it: the thread is detached and its library stays loaded for
// the rest of the process, since the thread may still run its code. Leaves info empty.
void StopInProcessNativeVM(InProcessInfo& info);

}  // namespace VM
