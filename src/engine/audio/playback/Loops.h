// The looping sound of each entity. The game asks for it again before every audio frame; a loop
// not asked for fades out, and one asked for with another sample is replaced. Main thread only.
#pragma once

#include "engine/audio/samples/SampleRegistry.h"

namespace Audio {

// Every entity loop slot: not added, no sound, no sample.
void ResetEntityLoops();
// Stops every entity loop's sound and clears its slot.
void ShutdownEntityLoops();
// Fades out the loops not added again since the last frame and restarts changed ones.
void UpdateEntityLoopsStart();
// Clears the added flags and removes ended loops.
void UpdateEntityLoopsEnd();

// Ignored unless the audio system runs, the number lies in 0..8191 and the handle is valid.
void AddEntityLoopingSound(int entityNum, sfxHandle_t sfx);
void RemoveEntityLoopingSound(int entityNum);
void ClearAllLoopingSounds();

// The handle the entity's loop plays, -1 when it has none.
sfxHandle_t GetEntityLoopSfx(int entityNum);
bool HasEntityLoop(int entityNum);

}  // namespace Audio
