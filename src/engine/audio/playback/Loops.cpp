#include "engine/audio/playback/Loops.h"

namespace Audio {

void ResetEntityLoops() {}

void ShutdownEntityLoops() {}

void UpdateEntityLoopsStart() {}

void UpdateEntityLoopsEnd() {}

void StopMusic() {}

void ReleaseAllStreams() {}

void UpdateStreams() {}

}  // namespace Audio
