#include "engine/audio/playback/Loops.h"

#include <memory>

#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Sound.h"
#include "engine/audio/playback/Sources.h"

namespace Audio {
namespace {

struct EntityLoopSlot {
  bool added = false;
  std::shared_ptr<LoopingSound> sound;
  sfxHandle_t requestedSfx = -1;
  sfxHandle_t playingSfx = -1;
};

EntityLoopSlot entityLoops[kMaxEntities];

void Clear(EntityLoopSlot& slot) {
  slot.added = false;
  slot.sound.reset();
  slot.requestedSfx = slot.playingSfx = -1;
}

void FadeOutAndClear(EntityLoopSlot& slot) {
  if (slot.sound) slot.sound->FadeOut();
  Clear(slot);
}

}  // namespace

void ResetEntityLoops() {
  for (EntityLoopSlot& slot : entityLoops) Clear(slot);
}

void ShutdownEntityLoops() {
  for (EntityLoopSlot& slot : entityLoops) {
    if (!slot.sound) continue;
    if (slot.sound->source) slot.sound->source->Stop();
    slot.sound->playing = false;
    Clear(slot);
  }
}

void UpdateEntityLoopsStart() {
  for (int entityNum = 0; entityNum < kMaxEntities; ++entityNum) {
    EntityLoopSlot& slot = entityLoops[entityNum];
    if (slot.sound && !slot.added) {
      FadeOutAndClear(slot);
    } else if (slot.requestedSfx != slot.playingSfx) {
      const sfxHandle_t requested = slot.requestedSfx;
      FadeOutAndClear(slot);
      AddEntityLoopingSound(entityNum, requested);
    }
  }
}

void UpdateEntityLoopsEnd() {
  for (EntityLoopSlot& slot : entityLoops) {
    slot.added = false;
    // Its source slot has let it go.
    if (slot.sound && slot.sound.use_count() == 1) Clear(slot);
  }
}

void AddEntityLoopingSound(int entityNum, sfxHandle_t sfx) {
  if (sfx < 0 || !AreSourcesInitialized() || entityNum < 0 || entityNum >= kMaxEntities) return;
  std::shared_ptr<Sample> sample = GetSampleFromHandle(sfx);
  if (!sample) return;
  EntityLoopSlot& slot = entityLoops[entityNum];
  if (!slot.sound) {
    slot.sound = std::make_shared<LoopingSound>(std::move(sample), nullptr);
    slot.playingSfx = sfx;
    AddSound(GetEmitterForEntity(entityNum), slot.sound);
  }
  slot.added = true;
  slot.requestedSfx = sfx;
}

void RemoveEntityLoopingSound(int entityNum) {
  if (!AreSourcesInitialized() || entityNum < 0 || entityNum >= kMaxEntities) return;
  if (entityLoops[entityNum].sound) entityLoops[entityNum].added = false;
}

void ClearAllLoopingSounds() {
  if (!AreSourcesInitialized()) return;
  for (EntityLoopSlot& slot : entityLoops) {
    if (slot.sound) slot.added = false;
  }
}

sfxHandle_t GetEntityLoopSfx(int entityNum) { return entityLoops[entityNum].playingSfx; }

}  // namespace Audio
