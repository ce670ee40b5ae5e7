// Projects arbitrary outlines with arbitrary capacities onto the mark tests' world, loaded once
// without GL. Nothing may crash or write past the capacities, and what is returned must describe
// consecutive fragments inside them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/frontend/marks/FuzzMarkInput.h"
#include "engine/renderer/frontend/marks/MarkFragments.h"
#include "engine/renderer/frontend/marks/tests/MarkTestMap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  static world_t world;
  MarkTest::LoadWorld(world);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSupport::ByteReader reader{data, size};
  MarkFuzz::Header header;
  reader.Bytes(&header, sizeof(header));
  const int numPoints = std::clamp(header.numPoints, -2, MarkFuzz::kMaxOutline);
  const int maxPoints = std::clamp(header.maxPoints, -4, MarkFuzz::kMaxPoints);
  const int maxFragments = std::clamp(header.maxFragments, -4, MarkFuzz::kMaxFragments);
  std::vector<float> outline;
  reader.Array(outline, numPoints * 3, MarkFuzz::kMaxOutline * 3);
  // Exactly the capacities the call is given, so that the sanitizer sees any write past them.
  std::vector<float> points(std::size_t(std::max(maxPoints, 0)) * 3);
  std::vector<markFragmentSpan_t> fragments(std::size_t(std::max(maxFragments, 0)));
  Cvar_Set("r_noMarksOnTrisurfs", (header.switches & 1) != 0 ? "0" : "1");

  const int count = RE_ProjectMark(
      numPoints, numPoints > 0 ? reinterpret_cast<const vec3_t*>(outline.data()) : nullptr,
      header.projection, maxPoints, reinterpret_cast<vec3_t*>(points.data()), maxFragments,
      fragments.empty() ? nullptr : fragments.data());
  if (count < 0 || count > std::max(maxFragments, 0)) std::abort();
  int used = 0;
  for (int i = 0; i < count; ++i) {
    const markFragmentSpan_t& span = fragments[std::size_t(i)];
    if (span.firstPoint != used || span.pointCount < 3) std::abort();
    used += span.pointCount;
  }
  if (used > std::max(maxPoints, 0)) std::abort();
  return 0;
}
