// Reflection probes for the GL tests: cube images of one colour a face, made and uploaded through
// the image registry, and the probe list the shading and the debug drawings read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/imagefiles/ImageFlags.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageParams.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace TestSupport {

// Colours 0xRRGGBB of the faces +X, -X, +Y, -Y, +Z, -Z.
using CubeColours = std::array<std::uint32_t, 6>;

inline image_t* ColouredCube(const char* name, const CubeColours& colours) {
  constexpr int kSize = 4;
  std::array<std::vector<std::uint8_t>, 6> faces;
  const std::uint8_t* pointers[6];
  for (std::size_t face = 0; face < faces.size(); ++face) {
    const std::uint32_t rgb = colours[face];
    for (int texel = 0; texel < kSize * kSize; ++texel) {
      faces[face].insert(faces[face].end(),
                         {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255});
    }
    pointers[face] = faces[face].data();
  }
  imageParams_t params;
  params.flags = ImageFlags::NoPicmip;
  params.filter = FilterType::LINEAR;
  params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
  return R_CreateCubeImage(name, pointers, kSize, kSize, params);
}

// Points the renderer at the probes and marks them built, as building them does; undone by
// ForgetProbes.
inline void UseProbes(cubemapProbe_t* probes, int count) {
  rendererGlobals.cubeProbes = probes;
  rendererGlobals.numCubeProbes = count;
  glConfigExt.reflectionCubeMapsBuilt = true;
}

// Lays a probe grid of dims cells at the spacing over the world from its root node's mins, the
// cells naming probes (x fastest).
inline void UseGrid(world_t& world, const std::array<std::uint32_t, 3>& dims, std::uint32_t spacing,
                    std::uint32_t* cells) {
  for (int k = 0; k < 3; ++k) world.cubeProbeDims[k] = dims[std::size_t(k)];
  world.numCubeProbeCells = dims[0] * dims[1] * dims[2];
  world.cubeProbeSpacing = spacing;
  world.cubeProbeCells = cells;
}

inline void ForgetProbes() {
  rendererGlobals.cubeProbes = nullptr;
  rendererGlobals.numCubeProbes = 0;
  glConfigExt.reflectionCubeMapsBuilt = false;
}

}  // namespace TestSupport
