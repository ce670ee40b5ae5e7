/*
 * Runs one engine frame at a time and holds it to the frame-rate limit. Com_Frame polls events
 * until enough real time has passed, runs the queued commands, and hands the adjusted frame time
 * to the server and then the client. Events and commands get a second turn between the two, so the
 * client frame sees what the server frame produced. lastTime and com_frameTime carry the clock
 * from one frame to the next.
 */
#include "engine/core/app/FrameLoop.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "engine/client/Client.h"
#include "engine/client/input/Input.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/screen/Screen.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/Delay.h"
#include "engine/core/FrameTiming.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/app/ConfigWriter.h"
#include "engine/core/app/EventLoop.h"
#include "engine/renderer/Renderer.h"
#include "engine/server/Server.h"
#include "engine/server/cm/CollisionMap.h"

namespace {

// Past this (about 24.7 days of run time) the millisecond clock nears the end of its int range.
constexpr unsigned kTimeOverflowGuard = 0x7F000000u;
// The wait for the next frame sleeps in slices of at most this.
constexpr int kMaxSleepSliceMsec = 50;

Cvar::Cvar<bool> timedemo("demo.timedemo", "Whether to show timing statistics at the end of a demo",
                          Cvar::CHEAT | Cvar::TEMPORARY, false);
Cvar::Callback<Cvar::Cvar<bool>> cheats("sv_cheats", "can cheats be used in the current game",
                                        Cvar::SYSTEMINFO | Cvar::READ_ONLY, true,
                                        [](bool allowed) { Cvar::SetCheatsAllowed(allowed); });
Cvar::Cvar<int> fixedFrameTime("common.fixedFrameTime",
                               "in milliseconds, forces the frame time, 0 for no effect",
                               Cvar::CHEAT, 0);
Cvar::Cvar<int> maxFps("common.framerate.max", "the max framerate, 0 for unlimited", Cvar::NONE,
                       125);
Cvar::Cvar<int> maxFpsUnfocused("common.framerate.maxUnfocused",
                                "the max framerate when the game is unfocused, 0 for unlimited",
                                Cvar::NONE, 0);
Cvar::Cvar<int> maxFpsMinimized("common.framerate.maxMinimized",
                                "the max framerate when the game is minimized, 0 for unlimited",
                                Cvar::NONE, 0);
// The watchdog runs only in programs without a client; this one registers its settings so that
// configurations which set them load the same everywhere.
Cvar::Cvar<int> watchdogTime(
    "common.watchdogTime",
    "seconds of server running without a map after which common.watchdogCmd is executed",
    Cvar::NONE, 60);
Cvar::Cvar<std::string> watchdogCmd("common.watchdogCmd",
                                    "the command triggered by the watchdog, empty for /quit",
                                    Cvar::NONE, "");
Cvar::Cvar<bool> showTraceStats("common.showTraceStats",
                                "are physics traces stats printed each frame", Cvar::CHEAT, false);

int lastTime = 0;
int frameNumber = 0;

bool IsSet(const cvar_t* cvar) { return cvar != nullptr && cvar->integer != 0; }

void SleepMilliseconds(int msec) {
  // nanosleep writes the unslept time back into remaining, so a sleep cut short by a signal
  // resumes instead of starting over. 50 ms becomes 0 s and 50000000 ns.
  timespec remaining{msec / 1000, long(msec % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

FrameTiming::FrameLimit FrameLimit() {
  return FrameTiming::ClientFrameLimit({timedemo.Get(), maxFps.Get(), maxFpsUnfocused.Get(),
                                        maxFpsMinimized.Get(), IsSet(com_unfocused),
                                        IsSet(com_minimized)});
}

void PollEvents() {
  Sys::RunPendingFatalError();
  Com_EventLoop();
  IN_ProcessEvents();
}

// Real milliseconds since the previous frame; a clock that went back counts as none.
int ElapsedSinceLastFrame() {
  com_frameTime = Sys::Milliseconds();
  // lastTime moves back with the clock, so the next call measures from the new time instead of
  // returning 0 until the clock has caught up.
  if (lastTime >= com_frameTime) lastTime = com_frameTime;
  return com_frameTime - lastTime;
}

void QueueDeferredBindings() {
  // The commands stay held until SDL's video subsystem is up, then are queued once and dropped
  // from the list.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  for (const std::string& command : deferredBindCommands) Cmd::QueueCommandText(command, false);
  deferredBindCommands.clear();
}

struct SpeedTimes {
  int start, beforeServer, beforeEvents, beforeClient, after;
};

// Splits the frame into parts that add up to "all"; the wait before the server frame, "sev",
// stands outside it. With times 100, 103, 110, 111, 120, game 4, front end 2 and back end 3: all
// 17, sv 3, sev 3, cev 1, cl 4.
void ReportSpeeds(const SpeedTimes& t) {
  Log::Notice("frame:%i all:%3i sv:%3i sev:%3i cev:%3i cl:%3i gm:%3i rf:%3i bk:%3i", frameNumber,
              t.after - t.beforeServer, t.beforeEvents - (serverGameMsec + t.beforeServer),
              t.beforeServer - t.start, t.beforeClient - t.beforeEvents,
              t.after - (rendererFrontEndMsec + rendererBackEndMsec) - t.beforeClient,
              serverGameMsec, rendererFrontEndMsec, rendererBackEndMsec);
}

void ReportTraces() {
  // A reference, so the reset below clears the shared counters and the next report starts from
  // zero.
  CM_TraceCounters& c = cm_traceCounters;
  Log::Notice("%4i traces  (%ib %ip %it) %4i points", c.traces, c.brushTraces, c.patchTraces,
              c.triSoupTraces, c.points);
  c = {};
}

}  // namespace

void Com_Frame() {
  // Done before the wait, so time spent writing shortens the wait instead of adding to it.
  if (com_fullyInitialized) Com_WriteChangedConfiguration();

  SpeedTimes times{};
  times.start = Sys::Milliseconds();
  // The cast turns a negative clock value into a huge one, which trips the guard too.
  if (unsigned(times.start) > kTimeOverflowGuard) {
    Sys::Error("Shutting down to prevent time overflow");
  }

  FrameTiming::FrameLimit limit = FrameLimit();
  PollEvents();
  int msec = ElapsedSinceLastFrame();
  while (msec < limit.minMsec) {
    // With minMsec 8, margin 1 and msec 3 this sleeps 4 ms. Inside the margin it does not sleep
    // but keeps polling, since a sleep may overrun. Long waits are cut into slices so that events
    // are still answered.
    int sleep = limit.minMsec - limit.margin - msec;
    if (sleep > 0) SleepMilliseconds(std::min(sleep, kMaxSleepSliceMsec));
    PollEvents();
    msec = ElapsedSinceLastFrame();
  }

  cgameJustStarted = false;
  QueueDeferredBindings();
  Cmd::ExecuteQueuedCommands();
  // A drop raised by one of the commands above skips this line, so the next frame's elapsed time
  // still counts from the older value.
  lastTime = com_frameTime;

  // The wait above works in real milliseconds; the fixed frame time and the time scale apply only
  // from here on.
  msec = FrameTiming::FrameTimePassedOn(msec, fixedFrameTime.Get(),
                                        com_timescale != nullptr ? com_timescale->value : 1.0f,
                                        IsSet(sv_running));

  bool speeds = IsSet(com_speeds);
  if (speeds) times.beforeServer = Sys::Milliseconds();
  SV_Frame(msec);
  if (speeds) times.beforeEvents = Sys::Milliseconds();

  // Delivers the loopback packets the server frame has just sent, so that CL_Frame works with them
  // in this same frame.
  Com_EventLoop();
  Cmd::RunDueDelays();
  Cmd::ExecuteQueuedCommands();
  if (speeds) times.beforeClient = Sys::Milliseconds();

  if (IsSet(cl_running)) CL_Frame(msec);
  if (speeds) {
    times.after = Sys::Milliseconds();
    ReportSpeeds(times);
  }
  if (showTraceStats.Get()) ReportTraces();
  ++frameNumber;
}
