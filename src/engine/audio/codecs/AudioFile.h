// Choosing the sound file and its reader from a sample's name.
#pragma once

#include <string>

#include "engine/audio/al/AudioData.h"

namespace Audio {

// Decodes the file of the name from the loaded packages: the exact name when its extension is a
// codec's, else the name (then the name without its extension) with the codec whose file stands in
// the earliest package. Empty, with one message, on any failure.
AudioData LoadAudioFile(std::string name);

// The codec row whose name + extension is provided by the earliest loaded package, or -1.
int FindCodecCandidate(const std::string& name);

}  // namespace Audio
