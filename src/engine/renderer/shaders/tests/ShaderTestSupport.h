// What the shader system's tests share: a hunk of their own and the log lines they are given.
#pragma once

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"

namespace TestSupport {

// Takes the hunk once per program and empties it for each test.
inline void StartShaderHunk() {
  static const bool taken = [] {
    Cvar::SetValue("com_hunkMegs", "64");
    Hunk_Init();
    return true;
  }();
  (void)taken;
  Hunk_Clear();
  Log::Suppression().enabled = false;
  Cvar::SetValue("logs.level.default", "debug");
}

}  // namespace TestSupport
