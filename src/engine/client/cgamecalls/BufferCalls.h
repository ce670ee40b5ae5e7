// The records of the cgame module's command buffer: sounds, the 3D scene and 2D drawing, which need
// no answer. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "common/ipc/Reader.h"

namespace CGameCalls {

// The audio operations the records reach; the audio system's own unless a test records them.
struct AudioOps {
  void (*startSound)(bool hasOrigin, const float (&origin)[3], int entityNum, int sfx);
  void (*startLocalSound)(int sfx);
  void (*clearAllLoopingSounds)();
  void (*addEntityLoopingSound)(int entityNum, int sfx);
  void (*removeEntityLoopingSound)(int entityNum);
  void (*updateEntityPosition)(int entityNum, const float (&position)[3]);
  void (*updateEntityVelocity)(int entityNum, const float (&velocity)[3]);
  void (*updateListener)(int entityNum, const float (&axis)[3][3]);
  void (*startMusic)(const std::string& leadingName, const std::string& loopName);
  void (*stopMusic)();
  void (*setReverb)(int slot, const std::string& name, float ratio);
  void (*beginRegistration)();
  void (*endRegistration)();
};
// The audio system's operations.
const AudioOps& SystemAudioOps();
void SetAudioOps(const AudioOps& ops);

// Executes one record: its arguments decoded in order, then the operation called. A minor that is
// no record is the drop "Bad minor CGame QVM Command Buffer number: %d"; a short record or counts
// beyond the vectors they describe drop too. Bytes left at the end are not checked.
void BufferCommand(uint32_t minor, IPC::Reader& reader);

}  // namespace CGameCalls
