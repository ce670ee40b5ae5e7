#include "engine/audio/effects/Reverb.h"

#include <AL/efx-presets.h>

#include <optional>
#include <unordered_map>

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
  float appliedRatio = 1.0f;
  float requestedRatio = 1.0f;
};

std::unordered_map<std::string, AL::ReverbPreset> reverbPresets;
bool presetsBuilt = false;
ReverbSlot reverbSlots[kNumReverbSlots];

}  // namespace

void InitReverbPresets() {
  if (presetsBuilt) return;
  // FIXME: only the default preset until the game's reverb requests are served.
  reverbPresets.emplace(kDefaultPreset, AL::ReverbPreset(EFX_REVERB_PRESET_GENERIC));
  presetsBuilt = true;
}

const AL::ReverbPreset* GetReverbPreset(const std::string& name) {
  auto found = reverbPresets.find(name);
  return found != reverbPresets.end() ? &found->second : nullptr;
}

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
}

void UpdateReverbSlots() {
  for (ReverbSlot& reverbSlot : reverbSlots) {
    if (reverbSlot.slot) reverbSlot.slot->SetGain(reverbIntensity.Get() * reverbSlot.appliedRatio);
  }
}

}  // namespace Audio
