/*
 * Shares the player's place and view with a voice client through one block of shared memory.
 * CL_MumbleLink opens and checks the object, maps it into the file-wide block, clears it and
 * writes the name; CL_UpdateMumble then stores poses, version and tick through the same mapping.
 * Whether that mapping has a base address is the whole linked state, so the store helpers may run
 * only while it is open.
 */
#include "engine/client/mumble/MumbleLink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/ipc/LittleEndian.h"
#include "common/ipc/SharedMemory.h"
#include "common/ipc/UniqueFd.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/MathVector.h"
#include "engine/core/System.h"

namespace Mumble {
namespace {

// Where the player state holds them.
constexpr std::size_t kOriginOffset = 0;
constexpr std::size_t kViewAnglesOffset = 100;

constexpr char kApplicationName[] = "Brindlemarch";

IPC::SharedMemory block;

uint8_t* Block() { return static_cast<uint8_t*>(block.Base()); }

void StoreFloat(uint8_t* at, float value) {
  // The bits go through an integer so the word can be stored in little-endian order whatever the
  // host's; memcpy avoids breaking the aliasing rules.
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  IPC::StoreLE32(at, bits);
}

// Position, front and top, as the block lays them out from offset.
void StorePose(std::size_t offset, const Pose& pose) {
  // The offset runs on across the three vectors, so a pose fills 36 bytes in a row: from 8,
  // position is at 8, front at 20 and top at 32, ending where the name starts at 44.
  for (const float* vector : {pose.position, pose.front, pose.top}) {
    for (int i = 0; i < 3; ++i, offset += 4) StoreFloat(Block() + offset, vector[i]);
  }
}

uint32_t WallClockMilliseconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Keeps the low 32 bits, so the tick wraps about every 49.7 days.
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

float CvarValue(const char* name) {
  const cvar_t* cvar = Cvar_FindVar(name);
  return cvar != nullptr ? cvar->value : 0.0f;
}

}  // namespace

Pose PoseOf(const playerState_t& ps, float scale) {
  vec3_t origin, angles, forward, up;
  std::memcpy(origin, ps.bytes + kOriginOffset, sizeof(origin));
  std::memcpy(angles, ps.bytes + kViewAnglesOffset, sizeof(angles));
  AngleVectors(angles, forward, nullptr, up);
  // Mumble's y is the game's z.
  return {{origin[0] * scale, origin[2] * scale, origin[1] * scale},
          {forward[0], forward[2], forward[1]},
          {up[0], up[2], up[1]}};
}

}  // namespace Mumble

int CL_MumbleLink() {
  using namespace Mumble;
  const std::string name = "/MumbleLink." + std::to_string(getuid());
  // Without O_CREAT the open fails when nobody has made the object.
  IPC::UniqueFd fd(shm_open(name.c_str(), O_RDWR, S_IRUSR | S_IWUSR));
  if (!fd.Valid()) return -1;
  // Anyone may create the name first: a smaller object would fault at the first write past its
  // end, and someone else's would receive the player's whereabouts.
  struct stat info;
  if (fstat(fd.Get(), &info) != 0 || info.st_uid != getuid() || info.st_size < off_t(kLinkSize)) {
    return -1;
  }
  try {
    block = IPC::SharedMemory::Map(std::move(fd), kLinkSize);
  } catch (const Sys::DropErr&) {
    return -1;
  }
  std::memset(Block(), 0, kLinkSize);
  // One 4-byte word per character; the terminator is left out because the block was just zeroed.
  for (std::size_t i = 0; i < sizeof(kApplicationName) - 1 && i < kNameChars; ++i) {
    IPC::StoreLE32(Block() + kNameOffset + 4 * i, uint8_t(kApplicationName[i]));
  }
  return 0;
}

bool CL_MumbleLinked() { return Mumble::block.Base() != nullptr; }

void CL_MumbleUnlink() { Mumble::block.Close(); }

int CL_MumbleWanted() {
  const cvar_t* cvar = Cvar_FindVar("cl_useMumble");
  return cvar != nullptr ? cvar->integer : 0;
}

void CL_UpdateMumble() {
  using namespace Mumble;
  const int wanted = CL_MumbleWanted();
  if (wanted == 0) return;
  const Pose pose = PoseOf(cl.snap.ps, CvarValue("cl_mumbleScale"));
  if (wanted > 1) {
    std::fprintf(stderr, "%f %f %f, %f %f %f, %f %f %f\n", pose.position[0], pose.position[1],
                 pose.position[2], pose.front[0], pose.front[1], pose.front[2], pose.top[0],
                 pose.top[1], pose.top[2]);
  }
  // Checked after the printing, so a value above 1 prints the pose even when unlinked.
  if (!CL_MumbleLinked()) return;
  StorePose(kAvatarOffset, pose);
  StorePose(kCameraOffset, pose);
  IPC::StoreLE32(Block() + kVersionOffset, kLinkVersion);
  IPC::StoreLE32(Block() + kTickOffset, WallClockMilliseconds());
}
