/*
 * Turns OpenAL's pending error into a return value and, depending on the caller and the cvar, a
 * warning.
 */
#include "engine/audio/al/ALError.h"

#include <AL/al.h>

#include "engine/audio/al/AudioLog.h"

namespace Audio::AL {

Cvar::Cvar<bool> checkAllCalls("audio.al.checkAllCalls", "check all OpenAL calls for errors",
                               Cvar::NONE, false);

int CheckError(int line) {
  ALenum error = alGetError();
  if (error == AL_NO_ERROR) return 0;
  // A wrapper's CheckCall passes its line and always gets a warning here. Buffer::Feed passes -1
  // and returns the code, so its failure is logged only with the cvar on.
  if (line >= 0) {
    audioLogger.Warn("Unhandled OpenAL error on line %i: %s", line, ErrorToString(error));
  } else if (checkAllCalls.Get()) {
    audioLogger.Warn("Unhandled OpenAL error: %s", ErrorToString(error));
  }
  return error;
}

std::string ErrorToString(int error) {
  switch (error) {
    case AL_NO_ERROR:
      return "No Error";
    case AL_INVALID_NAME:
      return "Invalid name";
    case AL_INVALID_ENUM:
      return "Invalid enum";
    case AL_INVALID_VALUE:
      return "Invalid value";
    case AL_INVALID_OPERATION:
      return "Invalid operation";
    case AL_OUT_OF_MEMORY:
      return "Out of memory";
    default:
      return "Unknown OpenAL error";
  }
}

}  // namespace Audio::AL
