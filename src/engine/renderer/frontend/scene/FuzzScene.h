// The input of fuzz_Scene, shared with its seed writer: a list of operations, each an operation
// byte and its little-endian operands.
#pragma once

#include <cstdint>

namespace FuzzScene {

enum Operation : uint8_t {
  ENTITY,  // the bytes of a refEntity_t
  POLYS,   // shader, vertices per polygon, polygons, array length; then the array's vertices
  LIGHT,   // origin[3], radius, intensity, r, g, b (floats), flags
  REGISTER_VIS_TEST,
  ADD_VIS_TEST,      // handle, position[3], depth offset, half extent
  RELEASE_VIS_TEST,  // handle
  CLEAR_SCENE,
  RENDER_SCENE,  // a world byte (bit 0), then the bytes of a refdef_t
  NEXT_FRAME,
  OPERATIONS
};

// The vertex arrays the harness hands over hold at most this many vertices.
constexpr uint32_t kMaxArrayVertexes = 4096;
// Shaders 1 .. kShaders - 1 exist besides the default shader; the last one is translucent.
constexpr int kShaders = 4;

}  // namespace FuzzScene
