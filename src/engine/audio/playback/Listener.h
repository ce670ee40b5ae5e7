// The listener: the entity the game hears from and the gain of everything, which is the master
// volume, or silence while the window is minimised or unfocused and the player asked for that.
#pragma once

namespace Audio {

// A linear volume from 0 to 1 as a gain: exactly 0 at 0 and 1 at 1.
float VolumeCurve(float volume);
void UpdateListenerGain();

// Puts the listener at the entity's recorded position and velocity, facing the axis's first
// vector with its third one up (the second is not used). Ignored unless the audio system runs,
// the number lies in 0..8191 and all nine values are finite.
void UpdateListener(int entityNum, const float (&axis)[3][3]);
// -1 until the game sets the listener.
int GetListenerEntity();

}  // namespace Audio
