// The positional-audio link: the player's place and view shared with a running Mumble voice
// client through its link block in POSIX shared memory. Main thread only.
#pragma once

#include <cstddef>

#include "engine/network/Protocol.h"

namespace Mumble {

// Mumble's link block and where this client writes into it (bytes; 32-bit little-endian words,
// 4-byte characters).
constexpr std::size_t kLinkSize = 10580;
constexpr std::size_t kVersionOffset = 0;
constexpr std::size_t kTickOffset = 4;
constexpr std::size_t kAvatarOffset = 8;  // position, front, top: three floats each
constexpr std::size_t kNameOffset = 44;
constexpr std::size_t kNameChars = 256;
constexpr std::size_t kCameraOffset = 1068;  // position, front, top again
constexpr uint32_t kLinkVersion = 2;

// The player's place and view in Mumble's axes (y up), the position in metres.
struct Pose {
  float position[3];
  float front[3];
  float top[3];
};

// The pose of the player state's origin and view angles, the game's units scaled by scale.
Pose PoseOf(const playerState_t& ps, float scale);

}  // namespace Mumble

// Maps the block "/MumbleLink.<uid>" a running Mumble made, zeroes it and names the game in it:
// 0, or -1 when there is none, or it is smaller than the block or not the user's.
int CL_MumbleLink();
bool CL_MumbleLinked();
void CL_MumbleUnlink();
// Non-zero when "cl_useMumble" is set.
int CL_MumbleWanted();
// Each frame: writes the current snapshot's pose to the block when linked, and prints it to the
// standard error stream when "cl_useMumble" is above 1.
void CL_UpdateMumble();
