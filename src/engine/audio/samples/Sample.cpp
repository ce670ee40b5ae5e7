#include "engine/audio/samples/Sample.h"

#include <utility>

#include "engine/audio/al/ALError.h"
#include "engine/audio/al/AudioLog.h"
#include "engine/audio/codecs/AudioFile.h"

namespace Audio {

Sample::Sample(std::string name) : Resource(std::move(name)) {}

Sample::~Sample() { audioLogger.Debug("Deleting Sample '%s'", GetName()); }

bool Sample::Load() {
  audioLogger.Debug("Loading Sample '%s'", GetName());
  AudioData audioData = LoadAudioFile(GetName());
  if (audioData.size == 0) {
    audioLogger.Debug("Couldn't load sound %s, it's empty!", GetName());
    return false;
  }
  // A refused upload would leave a loaded but silent sample instead of the default one.
  int error = buffer_.Feed(audioData);
  if (error != 0) {
    audioLogger.Warn("Couldn't upload sound %s: %s", GetName(), AL::ErrorToString(error));
    return false;
  }
  return true;
}

void Sample::Cleanup() { buffer_.Delete(); }

}  // namespace Audio
