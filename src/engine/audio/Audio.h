// The audio system as the client and the engine's shutdown see it. Main thread only.
#pragma once

namespace Audio {

// Opens the device named by "audio.al.device" (or the default one) and builds the registry, the
// sources and the reverb slots that a stop destroyed. True at once when it already runs; false,
// with a warning, when no device or context can be had.
bool Init();
// Stops and releases everything of the audio system; the handles of samples stay valid.
void Shutdown();
// The per-frame update, run by the client frame after the screen update.
void Update();

// Stops the music and every sound.
void StopAllSounds();

}  // namespace Audio
