// The 128 OpenAL sources that sounds play on.
#pragma once

#include "engine/audio/al/ALObjects.h"
#include "engine/core/Cvar.h"

namespace Audio {

constexpr int kNumSources = 128;

// The volumes sounds follow: effects by default, music for the music.
extern Cvar::Range<Cvar::Cvar<float>> effectsVolume;
extern Cvar::Range<Cvar::Cvar<float>> musicVolume;

struct AudioSourceSlot {
  AL::Source source;
  bool active = false;
  int priority = 0;
};

// Creates the slots, each with a new source. Needs a current context.
void InitSources();
// Destroys the slots from the last to the first.
void ShutdownSources();
bool AreSourcesInitialized();
// A slot of the table, which exists while the sources are initialised.
AudioSourceSlot& GetSourceSlot(int index);

// The per-frame update of the active slots.
// FIXME: sounds do not exist yet, so no slot is ever active and there is nothing to update.
void UpdateSources();
// Stops the sound of every active slot; the next update frees the slots.
void StopSourceSounds();

}  // namespace Audio
