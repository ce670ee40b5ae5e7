/*
 * Decides where a source is heard. The game's reports land in entityRecords; a sound's emitter
 * gives its source that record, a fixed point or the listener's own place, first through
 * SetupSound and then through UpdateSound on each frame. Entity and position emitters are kept in
 * tables and shared, and UpdateEmitters drops those that nothing else holds any more. InitEmitters
 * must run before UpdateEmitters, which uses the local emitter without a test.
 */
#include "engine/audio/playback/Emitter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/al/AudioLog.h"
#include "engine/audio/effects/Reverb.h"
#include "engine/audio/playback/Listener.h"
#include "engine/audio/playback/Recycler.h"
#include "engine/audio/playback/Sound.h"

namespace Audio {
namespace {

// Game units per second.
constexpr float kSpeedOfSound = 8940.104f;
constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
// The list grows past this only when that many points sound at once.
constexpr std::size_t kPositionEmitterCapacity = 256;

bool emittersInitialized = false;
int usableSends = 0;
std::shared_ptr<Emitter> localEmitter;
std::shared_ptr<Emitter> entityEmitters[kMaxEntities];
// Past the last entity that may have an emitter: the frame's pass stops there.
int entityEmittersEnd = 0;
std::vector<std::shared_ptr<PositionEmitter>> positionEmitters;
// Zero at the start of the process and never reset.
EntityRecord entityRecords[kMaxEntities];

bool IsFinite(const float (&values)[3]) {
  return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

}  // namespace

void LocalEmitter::SetupSound(Sound& sound) { MakeSourceLocal(*sound.source); }

// The listener can move to another entity while the sound plays, so the choice is made anew at
// each call. SetupSound alone places the source at the entity even when it is the listener's.
void EntityEmitter::UpdateSound(Sound& sound) {
  if (entityNum_ == GetListenerEntity()) {
    MakeSourceLocal(*sound.source);
  } else {
    SetupSound(sound);
  }
}

void EntityEmitter::SetupSound(Sound& sound) {
  const EntityRecord& record = entityRecords[entityNum_];
  MakeSourcePositional(*sound.source, record.position, record.velocity);
}

void PositionEmitter::SetupSound(Sound& sound) {
  MakeSourcePositional(*sound.source, position_, kZero);
}

void MakeSourcePositional(AL::Source& source, const float (&position)[3],
                          const float (&velocity)[3]) {
  source.SetRelative(false);
  source.SetPosition(position);
  source.SetVelocity(velocity);
  for (int send = 0; send < usableSends; ++send) {
    source.SetAuxiliarySend(send, GetReverbSlotName(send));
  }
}

void MakeSourceLocal(AL::Source& source) {
  source.SetRelative(true);
  source.SetPosition(kZero);
  source.SetVelocity(kZero);
  // Slot name 0 detaches the send, which matters when the source last played a positioned sound.
  // As the source is relative, the zero position above means the listener itself.
  for (int send = 0; send < usableSends; ++send) source.SetAuxiliarySend(send, 0);
}

void InitEmitters(int auxiliarySends) {
  if (auxiliarySends < kNumReverbSlots) {
    audioLogger.Warn(
        "The OpenAL device allows %i auxiliary sends per source instead of %i: "
        "reverb slots past that are not heard.",
        auxiliarySends, kNumReverbSlots);
  }
  // MakeSourcePositional and MakeSourceLocal loop up to this, so it may exceed neither the
  // device's grant nor the number of slots.
  usableSends = std::clamp(auxiliarySends, 0, kNumReverbSlots);
  AL::Effect effect;
  if (const AL::ReverbPreset* preset = GetReverbPreset("generic")) {
    effect.ApplyReverbPreset(*preset);
  }
  InitReverbSlots(effect);
  AL::UseInverseDistanceClamped();
  AL::SetSpeedOfSound(kSpeedOfSound);
  localEmitter = std::make_shared<LocalEmitter>();
  positionEmitters.reserve(kPositionEmitterCapacity);
  emittersInitialized = true;
}

void ShutdownEmitters() {
  localEmitter.reset();
  ShutdownReverbSlots();
  for (std::shared_ptr<Emitter>& emitter : entityEmitters) emitter.reset();
  entityEmittersEnd = 0;
  positionEmitters.clear();
  emittersInitialized = false;
}

bool AreEmittersInitialized() { return emittersInitialized; }

void UpdateEmitters() {
  localEmitter->Update();
  int end = 0;
  for (int entityNum = 0; entityNum < entityEmittersEnd; ++entityNum) {
    std::shared_ptr<Emitter>& emitter = entityEmitters[entityNum];
    if (!emitter) continue;
    emitter->Update();
    // A count of 1 means that only the table holds it. The end then shrinks to just past the last
    // one kept: with emitters at 3 and 10, releasing 10 makes it 4.
    if (emitter.use_count() == 1) {
      emitter.reset();
    } else {
      end = entityNum + 1;
    }
  }
  entityEmittersEnd = end;
  for (const std::shared_ptr<PositionEmitter>& emitter : positionEmitters) emitter->Update();
  std::erase_if(positionEmitters, [](const std::shared_ptr<PositionEmitter>& emitter) {
    return emitter.use_count() == 1;
  });
}

const std::shared_ptr<Emitter>& GetLocalEmitter() { return localEmitter; }

// The reference is to the table's own entry, so copy it to keep the emitter past the next
// UpdateEmitters, which may empty the entry.
const std::shared_ptr<Emitter>& GetEmitterForEntity(int entityNum) {
  std::shared_ptr<Emitter>& emitter = entityEmitters[entityNum];
  if (!emitter) {
    emitter = MakeRecycled<EntityEmitter>(entityNum);
    entityEmittersEnd = std::max(entityEmittersEnd, entityNum + 1);
  }
  return emitter;
}

std::shared_ptr<Emitter> GetEmitterForPosition(const float (&position)[3]) {
  for (const std::shared_ptr<PositionEmitter>& emitter : positionEmitters) {
    const float(&at)[3] = emitter->GetPosition();
    const float dx = at[0] - position[0], dy = at[1] - position[1], dz = at[2] - position[2];
    // Squared distances are compared, which needs no root: a point off by 0.5 on each axis gives
    // 0.75 and shares the emitter, one off by 1 on two axes gives 2 and does not.
    if (dx * dx + dy * dy + dz * dz <= 1.0f) return emitter;
  }
  return positionEmitters.emplace_back(MakeRecycled<PositionEmitter>(position));
}

void UpdateEntityPosition(int entityNum, const float (&position)[3]) {
  if (!emittersInitialized || entityNum < 0 || entityNum >= kMaxEntities || !IsFinite(position)) {
    return;
  }
  std::ranges::copy(position, entityRecords[entityNum].position);
}

void UpdateEntityVelocity(int entityNum, const float (&velocity)[3]) {
  if (!emittersInitialized || entityNum < 0 || entityNum >= kMaxEntities || !IsFinite(velocity)) {
    return;
  }
  std::ranges::copy(velocity, entityRecords[entityNum].velocity);
}

const EntityRecord& GetEntityRecord(int entityNum) { return entityRecords[entityNum]; }

}  // namespace Audio
