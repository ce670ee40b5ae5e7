// What the fuzz targets and their seed writers share: a log that swallows every line, and writing
// one seed file of a corpus.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"

namespace FuzzSupport {

class DiscardTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>&) override { return true; }
};

// Every log slot discards its lines: a fuzz target's output is its crashes, not the engine's log.
inline void SilenceLog() {
  static DiscardTarget discard;
  for (int slot = 0; slot < Log::kTargetSlots; ++slot) {
    Log::RegisterTarget(static_cast<Log::TargetSlot>(slot), &discard);
  }
}

// The corpus directory a seed writer is given as its only argument.
inline std::string SeedDirectory(int argc, char** argv) {
  if (argc != 2) std::abort();
  return argv[1];
}

// Writes one seed of a corpus; a seed writer that cannot write fails the build.
inline void WriteSeed(const std::string& directory, const std::string& name,
                      std::string_view bytes) {
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out.flush()) std::abort();
}

}  // namespace FuzzSupport
