#include "engine/audio/Audio.h"

namespace Audio {

void Shutdown() {}

void Update() {}

}  // namespace Audio
