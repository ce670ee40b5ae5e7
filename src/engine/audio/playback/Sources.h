// The 128 OpenAL sources that sounds play on, and the one-shot sounds the game and the commands
// start. Main thread only.
#pragma once

#include <memory>

#include "engine/audio/al/ALObjects.h"
#include "engine/audio/samples/SampleRegistry.h"

namespace Audio {

class Emitter;
class Sound;

constexpr int kNumSources = 128;
// Sounds play on sources up to this distance without attenuation.
constexpr float kReferenceDistance = 120.0f;

struct AudioSourceSlot {
  AL::Source source;
  std::shared_ptr<Sound> sound;
  bool active = false;
  int priority = 0;
};

// Creates the slots, each with a new source. Needs a current context.
void InitSources();
// Releases every slot's sound and destroys the slots from the last to the first.
void ShutdownSources();
// The slots exist exactly while the audio system runs.
bool AreSourcesInitialized();
// A slot of the table, which exists while the sources are initialised.
AudioSourceSlot& GetSourceSlot(int index);

// Puts the sound on a source and starts it there, placed by the emitter: the first free slot, or
// when all are taken the first slot of the lowest priority, whose sound then stops for good.
void AddSound(std::shared_ptr<Emitter> emitter, std::shared_ptr<Sound> sound);
// Fades each active slot's gain by 0.02 toward its target, advances its sound and places it;
// frees the slots whose sound ended.
void UpdateSources();
// Stops the sound of every active slot; the next update frees the slots.
void StopSourceSounds();

// Plays the sample once on the entity (with no origin and a number in 0..8191) or at the origin.
// Ignored unless the audio system runs and the handle is valid; an origin that is not finite is
// ignored too.
void StartSound(bool hasOrigin, const float (&origin)[3], int entityNum, sfxHandle_t sfx);
// Plays the sample once at the listener.
void StartLocalSound(sfxHandle_t sfx);

}  // namespace Audio
