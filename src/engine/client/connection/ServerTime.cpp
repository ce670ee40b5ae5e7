// The server time the client draws at: its own clock plus a running estimate of how far the
// server's clock is ahead, nudged as snapshots arrive and never running backwards.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"

namespace {

constexpr int kMaxTimeNudge = 30;
constexpr int kResetGapMsec = 500;
constexpr int kFastGapMsec = 100;
// The drawn time counts as extrapolated this close to the newest snapshot.
constexpr int kExtrapolationMarginMsec = 5;

bool ShowTimeDelta() { return Cvar_VariableValue("cl_showTimeDelta") != 0; }

bool Active(const SnapshotInfo& snapshot) {
  return (snapshot.snapFlags & Client::kSnapNotActive) == 0;
}

// Moves the estimate toward the newest snapshot: at once for a large jump, halfway for a middle
// one, and by a millisecond or two otherwise, so that the drawn time hovers just behind it.
void AdjustTimeDelta() {
  const int32_t newDelta = Client::WireDelta(cl.snap.serverTime, cls.realtime);
  const int64_t gap = std::llabs(int64_t(Client::WireDelta(newDelta, cl.serverTimeDelta)));
  if (gap > kResetGapMsec) {
    cl.serverTimeDelta = newDelta;
    cl.oldServerTime = cl.snap.serverTime;
    cl.serverTime = cl.snap.serverTime;
    if (ShowTimeDelta()) Log::Notice("<RESET> ");
  } else if (gap > kFastGapMsec) {
    if (ShowTimeDelta()) Log::Notice("<FAST> ");
    const int64_t sum = int64_t(newDelta) + int64_t(cl.serverTimeDelta);
    cl.serverTimeDelta = int32_t(sum >= 0 ? sum / 2 : (sum - 1) / 2);
  } else {
    const float timescale = Cvar_VariableValue("timescale");
    if (timescale == 0.0f || timescale == 1.0f) {
      if (cl.extrapolatedSnapshot) {
        cl.extrapolatedSnapshot = false;
        cl.serverTimeDelta = Client::WireDelta(cl.serverTimeDelta, 2);
      } else {
        cl.serverTimeDelta = Client::WireAdd(cl.serverTimeDelta, 1);
      }
    }
  }
  if (ShowTimeDelta()) Log::Notice("%i ", cl.serverTimeDelta);
}

}  // namespace

void CL_SetCGameTime() {
  if (cls.state != CA_ACTIVE) {
    // A demo's first snapshot is the playback's to take.
    if (cls.state != CA_PRIMED || clc.demoplaying || !cl.newSnapshots) return;
    cl.newSnapshots = false;
    if (!Active(cl.snap)) return;
    CL_FirstSnapshot();
  }
  if (!cl.snap.valid) Sys::Drop("CL_SetCGameTime: !cl.snap.valid");
  if (Client::WireDelta(cl.snap.serverTime, cl.oldFrameServerTime) < 0) {
    // Only the local server may start its clock over (a map restart); any other is broken.
    if (!Str::IsIEqual(cls.servername, "loopback")) {
      Sys::Drop("cl.snap.serverTime < cl.oldFrameServerTime");
    }
    if (Active(cl.snap)) CL_FirstSnapshot();
  }
  cl.oldFrameServerTime = cl.snap.serverTime;

  const int nudge =
      std::clamp(int(Cvar_VariableValue("cl_timeNudge")), -kMaxTimeNudge, kMaxTimeNudge);
  const int32_t estimate = Client::WireAdd(cls.realtime, cl.serverTimeDelta);
  cl.serverTime = Client::WireDelta(estimate, nudge);
  if (Client::WireDelta(cl.serverTime, cl.oldServerTime) < 0) cl.serverTime = cl.oldServerTime;
  cl.oldServerTime = cl.serverTime;
  if (Client::WireDelta(estimate, cl.snap.serverTime) >= -kExtrapolationMarginMsec) {
    cl.extrapolatedSnapshot = true;
  }
  if (cl.newSnapshots) {
    cl.newSnapshots = false;
    // A demo's snapshots are read when due: they say nothing of a clock.
    if (!clc.demoplaying) AdjustTimeDelta();
  }
}
