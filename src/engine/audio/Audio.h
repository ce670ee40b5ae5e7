// The audio system as the client, the cgame module's calls (through the client's command buffer)
// and the engine's shutdown see it. Every operation ignores bad values: invalid handles, entity
// numbers outside 0..8191, values that are not finite, reverb slots outside 0..2. Main thread only.
#pragma once

#include <string>

namespace Audio {

using sfxHandle_t = int;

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

// Samples: 0 while the audio system is stopped; the handle of "sound/null" for a name that fails.
sfxHandle_t RegisterSFX(const std::string& name);
void BeginRegistration();
void EndRegistration();

// One-shot sounds: on an entity (without an origin), at an origin, or at the listener.
void StartSound(bool hasOrigin, const float (&origin)[3], int entityNum, sfxHandle_t sfx);
void StartLocalSound(sfxHandle_t sfx);

// Entity loops, asked for again before every frame.
void AddEntityLoopingSound(int entityNum, sfxHandle_t sfx);
void RemoveEntityLoopingSound(int entityNum);
void ClearAllLoopingSounds();

// Entities and the listener (axis: forward, unused, up).
void UpdateEntityPosition(int entityNum, const float (&position)[3]);
void UpdateEntityVelocity(int entityNum, const float (&velocity)[3]);
void UpdateListener(int entityNum, const float (&axis)[3][3]);

// Music: the leading file once, then the loop file looping; either may be empty.
void StartMusic(const std::string& leadingName, const std::string& loopName);
void StopMusic();

// Reverb slot 0..2 gets the named preset at the ratio; "none" silences it.
void SetReverb(int slot, const std::string& name, float ratio);

}  // namespace Audio
