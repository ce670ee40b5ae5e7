/*
 * Prepares the reverb slots, distance model and speed of sound, and deletes the slots again; the
 * effect must get its preset before InitReverbSlots uses it, and UpdateEmitters does nothing.
 */
#include "engine/audio/playback/Emitters.h"

#include "engine/audio/al/ALObjects.h"
#include "engine/audio/effects/Reverb.h"

namespace Audio {
namespace {

// Game units per second.
constexpr float kSpeedOfSound = 8940.104f;

}  // namespace

void InitEmitters() {
  AL::Effect effect;
  if (const AL::ReverbPreset* preset = GetReverbPreset("generic")) {
    effect.ApplyReverbPreset(*preset);
  }
  InitReverbSlots(effect);
  AL::UseInverseDistanceClamped();
  AL::SetSpeedOfSound(kSpeedOfSound);
}

void ShutdownEmitters() { ShutdownReverbSlots(); }

void UpdateEmitters() {}

}  // namespace Audio
