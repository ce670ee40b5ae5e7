// Reading and naming OpenAL errors. Every wrapper of the AL layer reads the error state after its
// call only while "audio.al.checkAllCalls" is on, so that the default costs nothing.
#pragma once

#include <string>

#include "engine/core/Cvar.h"

namespace Audio::AL {

extern Cvar::Cvar<bool> checkAllCalls;

// Reads and clears the pending error and returns it (0 when none). A line of 0 or more is the
// calling site and the error is always logged; a negative line means the caller handles the error,
// which is then logged only while checkAllCalls is on.
int CheckError(int line);
std::string ErrorToString(int error);

// What each wrapper runs after its OpenAL call.
inline void CheckCall(int line) {
  if (checkAllCalls.Get()) CheckError(line);
}

}  // namespace Audio::AL
