#include "engine/audio/playback/Sources.h"

#include <memory>

namespace Audio {

Cvar::Range<Cvar::Cvar<float>> effectsVolume("audio.volume.effects", "the volume of the effects",
                                             Cvar::NONE, 0.8f, 0.0f, 1.0f);
Cvar::Range<Cvar::Cvar<float>> musicVolume("audio.volume.music", "the volume of the music",
                                           Cvar::NONE, 0.8f, 0.0f, 1.0f);

namespace {

std::unique_ptr<AudioSourceSlot[]> sources;

}  // namespace

void InitSources() { sources = std::make_unique<AudioSourceSlot[]>(kNumSources); }

// An array destroys its elements from the last to the first.
void ShutdownSources() { sources.reset(); }

bool AreSourcesInitialized() { return sources != nullptr; }

AudioSourceSlot& GetSourceSlot(int index) { return sources[index]; }

void UpdateSources() {}

void StopSourceSounds() {
  if (!sources) return;
  for (int index = 0; index < kNumSources; ++index) {
    if (sources[index].active) sources[index].source.Stop();
  }
}

}  // namespace Audio
