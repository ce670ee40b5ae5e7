/*
 * Keeps one loop per entity in step with what the game asks for. AddEntityLoopingSound sets the
 * added flag; UpdateEntityLoopsStart fades out sounding slots without it, and UpdateEntityLoopsEnd
 * clears it for the next round. Requests therefore belong between an End and the next Start. An
 * entity's slot and the source slot share the sound, which is how a loop can fade after its entity
 * slot is cleared.
 */
#include "engine/audio/playback/Loops.h"

#include <algorithm>
#include <memory>

#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Recycler.h"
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
// Past the last slot that may hold a loop: the frame's passes stop there.
int loopsEnd = 0;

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
  loopsEnd = 0;
}

void ShutdownEntityLoops() {
  for (EntityLoopSlot& slot : entityLoops) {
    if (!slot.sound) continue;
    // The pointer is null once the source slot has released the sound.
    if (slot.sound->source) slot.sound->source->Stop();
    slot.sound->playing = false;
    Clear(slot);
  }
}

void UpdateEntityLoopsStart() {
  for (int entityNum = 0; entityNum < loopsEnd; ++entityNum) {
    EntityLoopSlot& slot = entityLoops[entityNum];
    if (slot.sound && !slot.added) {
      FadeOutAndClear(slot);
    } else if (slot.requestedSfx != slot.playingSfx) {
      // Copied first, since clearing the slot sets requestedSfx to -1. The old loop fades out
      // while the new one starts.
      const sfxHandle_t requested = slot.requestedSfx;
      FadeOutAndClear(slot);
      AddEntityLoopingSound(entityNum, requested);
    }
  }
}

void UpdateEntityLoopsEnd() {
  int end = 0;
  for (int entityNum = 0; entityNum < loopsEnd; ++entityNum) {
    EntityLoopSlot& slot = entityLoops[entityNum];
    slot.added = false;
    // Its source slot has let it go.
    if (slot.sound && slot.sound.use_count() == 1) Clear(slot);
    if (slot.sound) end = entityNum + 1;
  }
  loopsEnd = end;
}

void AddEntityLoopingSound(int entityNum, sfxHandle_t sfx) {
  if (sfx < 0 || !AreSourcesInitialized() || entityNum < 0 || entityNum >= kMaxEntities) return;
  std::shared_ptr<Sample> sample = GetSampleFromHandle(sfx);
  if (!sample) return;
  EntityLoopSlot& slot = entityLoops[entityNum];
  // A sounding slot keeps its sample here and only notes the wish: playing 5 and asked for 7, it
  // changes at the next UpdateEntityLoopsStart.
  if (!slot.sound) {
    slot.sound = MakeRecycled<LoopingSound>(std::move(sample), nullptr);
    slot.playingSfx = sfx;
    loopsEnd = std::max(loopsEnd, entityNum + 1);
    AddSound(GetEmitterForEntity(entityNum), slot.sound);
  }
  slot.added = true;
  slot.requestedSfx = sfx;
}

// The loop sounds on until the next UpdateEntityLoopsStart; adding it again before that keeps it.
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

bool HasEntityLoop(int entityNum) { return entityLoops[entityNum].sound != nullptr; }

}  // namespace Audio
