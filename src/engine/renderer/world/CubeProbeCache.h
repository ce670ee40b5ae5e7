// The text index of the reflection probes a load of a map stores in the home path: the map's
// header text, the probe size and grid spacing it was built for, the grid's dimensions, the probes'
// origins (from probe 1 on: probe 0 is always the origin) and the probe of every cell. The cube
// images beside it are the caller's.
//
// No GL, no files: text in, text out. The index comes from the home path, where a torn write or a
// hand edit can leave anything, so the reader checks every line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/state/SceneRecords.h"

constexpr std::uint32_t kCubeProbeCacheVersion = 0;

// What a saved index must have been written for to be used.
struct CubeProbeGridKey {
  std::string_view bspHeader;
  std::uint32_t size;
  std::uint32_t spacing;
  std::array<std::uint32_t, 3> dims;
};

struct CubeProbeIndex {
  std::vector<std::array<float, 3>> origins;  // of probes 1 on
  std::vector<std::uint32_t> cells;           // x fastest, then y, then z
};

// The index of the probes (probe 0 included, not written) and cells as the key describes them.
std::string R_WriteCubeProbeIndex(const CubeProbeGridKey& key,
                                  std::span<const cubemapProbe_t> probes,
                                  std::span<const std::uint32_t> cells);

// The index in text when it was written for the key and holds a probe of its own for every cell;
// else none, after a notice that names the file (path) and what does not fit. '\r' characters are
// dropped from every line.
std::optional<CubeProbeIndex> R_ReadCubeProbeIndex(std::string_view text,
                                                   const CubeProbeGridKey& key,
                                                   std::string_view path);
