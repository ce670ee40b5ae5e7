// The listener's gain: the master volume, or silence while the window is minimised or unfocused
// and the player asked for that.
#pragma once

namespace Audio {

// A linear volume from 0 to 1 as a gain: exactly 0 at 0 and 1 at 1.
float VolumeCurve(float volume);
void UpdateListenerGain();

}  // namespace Audio
