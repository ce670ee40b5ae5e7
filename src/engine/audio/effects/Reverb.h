// Reverb presets and the three reverb slots that positioned sounds send to.
#pragma once

#include <string>

#include "engine/audio/al/ALObjects.h"

namespace Audio {

constexpr int kNumReverbSlots = 3;

// Builds the preset table once per process.
void InitReverbPresets();
// The preset of the exact (case-sensitive) name, or null.
const AL::ReverbPreset* GetReverbPreset(const std::string& name);

// Creates the OpenAL slots, each holding the effect at gain 1 with the preset "generic" and both
// ratios 1. Needs a current context.
void InitReverbSlots(const AL::Effect& effect);
// Deletes the OpenAL slots; their names and ratios stay.
void ShutdownReverbSlots();
// Each slot's gain is "audio.reverbIntensity" times its applied ratio.
void UpdateReverbSlots();

}  // namespace Audio
