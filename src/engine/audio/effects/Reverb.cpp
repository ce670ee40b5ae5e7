/*
 * Keeps a table of presets by lower-case name and, for each reverb slot, the preset and ratios
 * behind its effect and gain. A request loads a changed effect at once but only stores the ratio,
 * which reaches OpenAL at the next UpdateReverbSlots. During a test, requests change just the
 * stored name and requested ratio, and stopping the test replays them. InitReverbPresets must run
 * before a preset can be found by name.
 */
#include "engine/audio/effects/Reverb.h"

#include <AL/efx-presets.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "engine/audio/al/AudioLog.h"
#include "engine/audio/effects/ReverbPresetList.h"
#include "engine/audio/effects/ReverbTest.h"
#include "engine/core/Cvar.h"

namespace Audio {
namespace {

constexpr const char* kDefaultPreset = "generic";

Cvar::Range<Cvar::Cvar<float>> reverbIntensity("audio.reverbIntensity",
                                               "the intensity of the reverb effects",
                                               Cvar::ARCHIVE_WHEN_SET, 1.0f, 0.0f, 1.0f);

struct ReverbSlot {
  std::optional<AL::EffectSlot> slot;  // while the audio system runs
  std::string presetName;
  // The gain is computed from this one; a test overwrites it.
  float appliedRatio = 1.0f;
  // The game's last ratio, left alone by a test so that StopReverbTest can replay it.
  float requestedRatio = 1.0f;
};

struct HeaderPreset {
  const char* name;
  EFXEAXREVERBPROPERTIES properties;
};
// Turns each listed name into a row: GENERIC gives "GENERIC" with EFX_REVERB_PRESET_GENERIC.
#define CORVEX_HEADER_PRESET(NAME) {#NAME, EFX_REVERB_PRESET_##NAME},
const HeaderPreset kHeaderPresets[] = {CORVEX_REVERB_PRESETS(CORVEX_HEADER_PRESET)};
#undef CORVEX_HEADER_PRESET

std::unordered_map<std::string, AL::ReverbPreset> reverbPresets;
std::vector<std::string> presetNames;
bool presetsBuilt = false;
ReverbSlot reverbSlots[kNumReverbSlots];
bool testingReverb = false;

// The slots are created and deleted together, so the first stands for all.
bool SlotsExist() { return reverbSlots[0].slot.has_value(); }

// The slot must exist, since the optional is dereferenced unchecked.
void LoadPreset(int slot, const AL::ReverbPreset& preset) {
  AL::Effect effect;
  effect.ApplyReverbPreset(preset);
  reverbSlots[slot].slot->SetEffect(effect);
}

}  // namespace

void InitReverbPresets() {
  // A second run would append every name to presetNames again.
  if (presetsBuilt) return;
  for (const HeaderPreset& preset : kHeaderPresets) {
    std::string name = preset.name;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    reverbPresets.emplace(name, AL::ReverbPreset(preset.properties));
    presetNames.push_back(std::move(name));
  }
  presetsBuilt = true;
}

const AL::ReverbPreset* GetReverbPreset(const std::string& name) {
  auto found = reverbPresets.find(name);
  return found != reverbPresets.end() ? &found->second : nullptr;
}

const std::vector<std::string>& GetReverbPresetNames() { return presetNames; }

void InitReverbSlots(const AL::Effect& effect) {
  for (ReverbSlot& reverbSlot : reverbSlots) {
    reverbSlot.slot.emplace();
    reverbSlot.slot->SetEffect(effect);
    reverbSlot.slot->SetGain(1.0f);
    reverbSlot.presetName = kDefaultPreset;
    reverbSlot.appliedRatio = 1.0f;
    reverbSlot.requestedRatio = 1.0f;
  }
}

void ShutdownReverbSlots() {
  for (ReverbSlot& reverbSlot : reverbSlots) reverbSlot.slot.reset();
  testingReverb = false;
}

void UpdateReverbSlots() {
  for (ReverbSlot& reverbSlot : reverbSlots) {
    if (!reverbSlot.slot) continue;
    reverbSlot.slot->SetGain(
        std::clamp(reverbIntensity.Get() * reverbSlot.appliedRatio, 0.0f, 1.0f));
  }
}

unsigned GetReverbSlotName(int slot) {
  const std::optional<AL::EffectSlot>& effectSlot = reverbSlots[slot].slot;
  return effectSlot ? effectSlot->Name() : 0;
}

const std::string& GetReverbSlotPreset(int slot) { return reverbSlots[slot].presetName; }

void SetReverb(int slot, const std::string& name, float ratio) {
  // A NaN ratio would pass through std::clamp unchanged and reach SetGain, so it is stopped here.
  if (!SlotsExist() || slot < 0 || slot >= kNumReverbSlots || !std::isfinite(ratio)) return;
  SetSlotEffect(slot, name, ratio);
}

// Expects an existing slot in 0..2; SetReverb checks that for the game's calls.
void SetSlotEffect(int slot, const std::string& name, float ratio) {
  ReverbSlot& reverbSlot = reverbSlots[slot];
  // The name is not looked up here, so an unknown one is warned about only when the test stops.
  if (testingReverb) {
    reverbSlot.presetName = name;
    reverbSlot.requestedRatio = ratio;
    return;
  }
  std::string wanted = name;
  if (wanted == "none") {
    // The current preset fades to silence.
    wanted = reverbSlot.presetName;
    ratio = 0.0f;
  }
  // The effect is already loaded, so a change of ratio alone does not reload it.
  if (wanted == reverbSlot.presetName) {
    reverbSlot.appliedRatio = reverbSlot.requestedRatio = ratio;
    return;
  }
  const AL::ReverbPreset* preset = GetReverbPreset(wanted);
  if (preset == nullptr) {
    audioLogger.Warn("Reverb preset '%s' doesn't exist.", wanted);
    return;
  }
  LoadPreset(slot, *preset);
  reverbSlot.presetName = std::move(wanted);
  reverbSlot.appliedRatio = reverbSlot.requestedRatio = ratio;
}

bool StartReverbTest(const std::string& name) {
  // True rather than false, so that the command does not report a missing preset when there are no
  // slots.
  if (!SlotsExist()) return true;
  if (name == "none") {
    testingReverb = true;
    for (ReverbSlot& reverbSlot : reverbSlots) reverbSlot.appliedRatio = 0.0f;
    UpdateReverbSlots();
    return true;
  }
  const AL::ReverbPreset* preset = GetReverbPreset(name);
  if (preset == nullptr) return false;
  testingReverb = true;
  // Only the applied ratios change; the names and requested ratios still hold the game's wishes.
  reverbSlots[1].appliedRatio = reverbSlots[2].appliedRatio = 0.0f;
  reverbSlots[0].appliedRatio = 0.5f;
  LoadPreset(0, *preset);
  UpdateReverbSlots();
  return true;
}

void StopReverbTest() {
  if (!SlotsExist()) return;
  testingReverb = false;
  // A request that fails below leaves its slot silent rather than on the test's preset.
  for (ReverbSlot& reverbSlot : reverbSlots) reverbSlot.appliedRatio = 0.0f;
  for (int slot = 0; slot < kNumReverbSlots; ++slot) {
    // Clearing the name forces a reload, as slot 0 may still carry the test's effect under the
    // game's preset name. A recorded "none" then matches the empty name and leaves the slot at
    // ratio 0.
    std::string name = std::exchange(reverbSlots[slot].presetName, std::string());
    SetSlotEffect(slot, name, reverbSlots[slot].requestedRatio);
  }
}

}  // namespace Audio
