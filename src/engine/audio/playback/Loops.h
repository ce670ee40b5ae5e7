// Entity loops, the music and streams.
//
// FIXME: looping sounds, music and streams do not exist yet; these keep their places in the audio
// system's start, stop and frame and do nothing.
#pragma once

namespace Audio {

// Every entity loop slot: not added, no sound, no sample.
void ResetEntityLoops();
// Stops every entity loop's sound and clears its slot.
void ShutdownEntityLoops();
// Fades out the loops not added again since the last frame and restarts changed ones.
void UpdateEntityLoopsStart();
// Clears the added flags and removes ended loops.
void UpdateEntityLoopsEnd();

void StopMusic();

// Releases every stream.
void ReleaseAllStreams();
// Releases the streams whose sound ended.
void UpdateStreams();

}  // namespace Audio
