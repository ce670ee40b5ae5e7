// The hunk for tests, benchmarks and fuzz targets of code that allocates from it.
#pragma once

#include "engine/core/Hunk.h"

namespace TestSupport {

// Takes the hunk once per program and empties it on every call.
inline void ClearedHunk() {
  static const bool taken = [] {
    Hunk_Init();
    return true;
  }();
  (void)taken;
  Hunk_Clear();
}

}  // namespace TestSupport
