// Finding registered images by name in the registry's hash against a std::unordered_map of the
// same names (goal: at most 2 × the map's time).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/String.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageHash.h"

namespace {

// Looks up the same thousand names in the image registry's hash and in a std::unordered_map. Both
// benchmarks share one static set, filled on first use outside the timed loops, and every lookup
// is for a name that was registered.
constexpr int kImages = 1000;

struct Registered {
  // Sized once and never grown, because the map keeps pointers to its elements.
  std::vector<image_t> images = std::vector<image_t>(kImages);
  std::vector<std::string> names;
  std::unordered_map<std::string, image_t*> map;

  Registered() {
    R_ClearImageHash();
    for (int i = 0; i < kImages; ++i) {
      // Spreads the names over 17 directories with long common prefixes; image 20 is
      // textures/level3/surface_20.
      names.push_back("textures/level" + std::to_string(i % 17) + "/surface_" + std::to_string(i));
      image_t& image = images[std::size_t(i)];
      // The name must be in place before the image is linked, since it is found by name.
      T_strncpyz(image.name, names.back().c_str(), kMaxImageName);
      image.glTarget = GL_TEXTURE_2D;
      R_LinkImageIntoHash(&image);
      map.emplace(names.back(), &image);
    }
  }
};

Registered& TheRegistered() {
  static Registered registered;
  return registered;
}

void BM_RegistryFind(benchmark::State& state) {
  Registered& registered = TheRegistered();
  for (auto _ : state) {
    for (const std::string& name : registered.names) {
      benchmark::DoNotOptimize(R_FindImage(name.c_str(), GL_TEXTURE_2D));
    }
  }
  // Counts single lookups, a thousand per iteration, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_RegistryFind);

void BM_UnorderedMapFind(benchmark::State& state) {
  Registered& registered = TheRegistered();
  for (auto _ : state) {
    for (const std::string& name : registered.names) {
      benchmark::DoNotOptimize(registered.map.find(name));
    }
  }
  state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace
