// A saved probe index of two probes over a grid of two cells, and what it was written for: the
// cache tests' fixture and the fuzz target's seeds.
#pragma once

#include <cstdint>
#include <string>

#include "engine/renderer/world/CubeProbeCache.h"

namespace CubeProbeFixture {

inline const CubeProbeGridKey kKey{"10 20 30 40 50", 8, 256, {2, 1, 1}};

inline std::string SampleIndex() {
  const cubemapProbe_t probes[] = {
      {{0, 0, 0}, nullptr}, {{1.5f, -2.25f, 3}, nullptr}, {{100, 200, -300.125f}, nullptr}};
  const std::uint32_t cells[] = {1, 2};
  return R_WriteCubeProbeIndex(kKey, probes, cells);
}

// The text as a file edited with "\r\n" line ends holds it.
inline std::string WithCarriageReturns(const std::string& text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

}  // namespace CubeProbeFixture
