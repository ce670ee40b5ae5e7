// Reverb presets and the three reverb slots that positioned sounds send to. The game chooses each
// slot's preset and ratio; "testReverb" overrides them to audition a preset. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/audio/al/ALObjects.h"

namespace Audio {

constexpr int kNumReverbSlots = 3;

// Builds the preset table once per process.
void InitReverbPresets();
// The preset of the exact (case-sensitive) name, or null.
const AL::ReverbPreset* GetReverbPreset(const std::string& name);
// Every preset name, in the order of OpenAL's presets header.
const std::vector<std::string>& GetReverbPresetNames();

// Creates the OpenAL slots, each holding the effect at gain 1 with the preset "generic" and both
// ratios 1. Needs a current context.
void InitReverbSlots(const AL::Effect& effect);
// Deletes the OpenAL slots and ends a reverb test; the slots' names and ratios stay.
void ShutdownReverbSlots();
// Each slot's gain becomes "audio.reverbIntensity" times its applied ratio, clamped to 0..1
// (OpenAL refuses other gains and would keep the old one).
void UpdateReverbSlots();
// The OpenAL name of a slot's auxiliary effect slot; 0 while it does not exist.
unsigned GetReverbSlotName(int slot);
// The preset on a slot as the game asked for it (what "testReverb stop" restores).
const std::string& GetReverbSlotPreset(int slot);

// The game's request; ignored while the slots do not exist, for a slot outside 0..2 and for a
// ratio that is not finite. "none" silences the slot's current preset.
void SetReverb(int slot, const std::string& name, float ratio);
// The worker of SetReverb and "testReverb": while a test runs the request is only recorded.
void SetSlotEffect(int slot, const std::string& name, float ratio);

}  // namespace Audio
