/*
 * Runs renderer command lists on a second thread, one list at a time. A start creates the mutex,
 * the conditions and the thread; a submit sets ready and handedList, and the loop takes the list,
 * executes it and clears handedList, which is what a wait looks for. An exception can't cross
 * threads by itself, so the loop keeps it as a Fault that the next wait raises or a stop logs. A
 * wait has to come between two submits, and a stop clears the shared handles so that a start can
 * follow.
 */
#include "engine/renderer/thread/RenderThread.h"

#include <SDL.h>

#include <atomic>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/sys/GLWindow.h"

namespace {

// What ended a list early on the render thread, kept for the main thread.
struct Fault {
  enum Kind { NONE, DROP, FATAL } kind = NONE;
  std::string message;
};

SDL_mutex* smpMutex = nullptr;
SDL_cond* renderCommandsEvent = nullptr;
SDL_cond* renderCompletedEvent = nullptr;
SDL_Thread* renderThread = nullptr;
RenderListExecutor threadFunction = nullptr;

// Guarded by smpMutex. The handed list stays set until the thread finished it; ready is set from
// the hand-over until the thread takes the list (null asks it to end).
const RenderCommand* handedList = nullptr;
bool ready = false;
Fault pendingFault;

// Atomic because GLimp_RenderThreadBusy reads it without taking smpMutex.
std::atomic<bool> backEndBusy{false};
bool warnedAboutRisk = false;

std::string TypeName(const std::exception& err) {
  std::string name = typeid(err).name();
  if (!name.empty() && name[0] == '*') name.erase(0, 1);
  return name;
}

// The list ends at the first failure; the main thread raises it at its next wait.
Fault ExecuteCatching(const RenderCommand* list) {
  try {
    threadFunction(list);
  } catch (const Sys::DropErr& err) {
    return {Fault::DROP, err.message()};
  } catch (const std::exception& err) {
    return {Fault::FATAL, Str::Format("Unhandled exception (%s): %s", TypeName(err), err.what())};
  } catch (...) {
    return {Fault::FATAL, "Unhandled exception of unknown type"};
  }
  return {};
}

void RB_RenderThreadLoop() {
  for (;;) {
    SDL_LockMutex(smpMutex);
    while (!ready) SDL_CondWait(renderCommandsEvent, smpMutex);
    const RenderCommand* list = handedList;
    ready = false;
    SDL_UnlockMutex(smpMutex);

    // Taken for a null list too: the loop then returns with the context current, and
    // GLimp_RenderThreadEntry releases it.
    GLimp_MakeCurrent();
    if (list == nullptr) return;
    backEndBusy = true;
    Fault fault = ExecuteCatching(list);
    backEndBusy = false;
    // Released before completion is signalled, so the context is free once the waiting main thread
    // goes on.
    GLimp_ReleaseCurrent();

    SDL_LockMutex(smpMutex);
    // Stored under the same lock that clears handedList, so a waiter that sees the list finished
    // also sees its fault.
    if (fault.kind != Fault::NONE) pendingFault = std::move(fault);
    handedList = nullptr;
    SDL_CondSignal(renderCompletedEvent);
    SDL_UnlockMutex(smpMutex);
  }
}

int GLimp_RenderThreadEntry(void*) {
  // Drops of the back end end the list here instead of the process.
  Sys::DropCatcher catcher;
  glconfigLog.Notice("Render thread starting");
  RB_RenderThreadLoop();
  GLimp_ReleaseCurrent();
  glconfigLog.Notice("Render thread terminating");
  return 0;
}

// Waits on two conditions: ready covers a list not yet taken, handedList one still executing. The
// exchange empties pendingFault, so a fault is reported once.
Fault WaitAndTakeFault() {
  SDL_LockMutex(smpMutex);
  while (ready || handedList != nullptr) SDL_CondWait(renderCompletedEvent, smpMutex);
  Fault fault = std::exchange(pendingFault, Fault{});
  SDL_UnlockMutex(smpMutex);
  return fault;
}

// Reads the SDL error before the cleanup, whose own SDL calls could replace it. As renderThread is
// null here, the stop just destroys whatever had been created.
void StartFailed(const char* format) {
  glconfigLog.Notice(format, SDL_GetError());
  GLimp_StopRenderThread();
  Log::Notice("...failed.");
}

}  // namespace

void GLimp_StartRenderThread(RenderListExecutor execute) {
  Log::Notice("Trying SMP acceleration...");
  if (!warnedAboutRisk) {
    glconfigLog.Warn("You enable r_smp at your own risk!");
    warnedAboutRisk = true;
  }
  if (renderThread != nullptr) {
    glconfigLog.Notice("Already a render thread? Trying to clean it up...");
    GLimp_StopRenderThread();
  }
  if ((smpMutex = SDL_CreateMutex()) == nullptr) {
    return StartFailed("smpMutex creation failed: %s");
  }
  if ((renderCommandsEvent = SDL_CreateCond()) == nullptr) {
    return StartFailed("renderCommandsEvent creation failed: %s");
  }
  if ((renderCompletedEvent = SDL_CreateCond()) == nullptr) {
    return StartFailed("renderCompletedEvent creation failed: %s");
  }
  // Set before the thread exists, because the loop calls threadFunction without holding the mutex.
  threadFunction = execute;
  handedList = nullptr;
  ready = false;
  pendingFault = {};
  renderThread = SDL_CreateThread(GLimp_RenderThreadEntry, "render thread", nullptr);
  if (renderThread == nullptr) return StartFailed("SDL_CreateThread() returned %s");
  Log::Notice("...succeeded.");
  glConfig.smpActive = true;
}

// Doesn't wait for an earlier list. If one were still executing, its completion would reset
// handedList, and the loop would take the new hand-over as null and end.
void GLimp_SubmitToRenderThread(const RenderCommand* list) {
  GLimp_ReleaseCurrent();
  SDL_LockMutex(smpMutex);
  ready = true;
  handedList = list;
  SDL_CondSignal(renderCommandsEvent);
  SDL_UnlockMutex(smpMutex);
}

void GLimp_WaitForRenderThread() {
  Fault fault = WaitAndTakeFault();
  if (fault.kind == Fault::DROP) Sys::Drop(fault.message);
  if (fault.kind == Fault::FATAL) Sys::Error(fault.message);
}

void GLimp_StopRenderThread() {
  if (renderThread != nullptr) {
    Fault fault = WaitAndTakeFault();
    if (fault.kind != Fault::NONE) Log::Warn("%s", fault.message);
    // Sent only after the wait above, and joined before the main thread takes the context back,
    // since the ending thread holds it until its last release.
    GLimp_SubmitToRenderThread(nullptr);
    SDL_WaitThread(renderThread, nullptr);
    renderThread = nullptr;
    glConfig.smpActive = false;
    GLimp_MakeCurrent();
  }
  if (renderCompletedEvent != nullptr) SDL_DestroyCond(renderCompletedEvent);
  if (renderCommandsEvent != nullptr) SDL_DestroyCond(renderCommandsEvent);
  if (smpMutex != nullptr) SDL_DestroyMutex(smpMutex);
  renderCompletedEvent = nullptr;
  renderCommandsEvent = nullptr;
  smpMutex = nullptr;
  threadFunction = nullptr;
}

bool GLimp_RenderThreadBusy() { return backEndBusy; }
