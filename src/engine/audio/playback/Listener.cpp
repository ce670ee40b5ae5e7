/*
 * Tells OpenAL where the listener is and how loud everything sounds. UpdateListener reads the
 * entity's record, so position and velocity have to be reported first, or the listener lags
 * behind. The entity number it stores also makes EntityEmitter treat that entity's sounds as
 * local.
 */
#include "engine/audio/playback/Listener.h"

#include <cmath>

#include "engine/audio/al/ALObjects.h"
#include "engine/audio/playback/Emitter.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"

namespace Audio {
namespace {

Cvar::Range<Cvar::Cvar<float>> masterVolume("audio.volume.master", "the global audio volume",
                                            Cvar::ARCHIVE_WHEN_SET, 0.8f, 0.0f, 1.0f);
Cvar::Cvar<bool> muteWhenMinimized("audio.muteWhenMinimized",
                                   "should the game be muted when minimized", Cvar::NONE, false);
Cvar::Cvar<bool> muteWhenUnfocused("audio.muteWhenUnfocused",
                                   "should the game be muted when not focused", Cvar::NONE, false);

int listenerEntity = -1;

}  // namespace

// The curve is flat at low volumes and steep at high ones: 0.5 gives about 0.18 and 0.8 about
// 0.55.
float VolumeCurve(float volume) {
  return std::exp((volume * volume - 0.1871081f) * 0.7675284f) - 0.8662248f;
}

void UpdateListenerGain() {
  // The window events set these; they are absent (0) while there is no window.
  bool muted = (muteWhenMinimized.Get() && Cvar_VariableValue("com_minimized") != 0.0f) ||
               (muteWhenUnfocused.Get() && Cvar_VariableValue("com_unfocused") != 0.0f);
  AL::SetListenerGain(muted ? 0.0f : VolumeCurve(masterVolume.Get()));
}

void UpdateListener(int entityNum, const float (&axis)[3][3]) {
  if (entityNum < 0 || entityNum >= kMaxEntities || !AreEmittersInitialized()) return;
  // All nine values are checked before anything is stored, so a bad axis leaves the previous
  // listener whole.
  for (const auto& vector : axis) {
    for (float value : vector) {
      if (!std::isfinite(value)) return;
    }
  }
  listenerEntity = entityNum;
  const EntityRecord& record = GetEntityRecord(entityNum);
  AL::SetListenerPosition(record.position);
  AL::SetListenerVelocity(record.velocity);
  AL::SetListenerOrientation(axis[0], axis[2]);
}

int GetListenerEntity() { return listenerEntity; }

}  // namespace Audio
