// What the material system reads of a world surface record: where the world buffers hold it and
// the sphere the GPU culls it by.
#pragma once

#include <cstdint>

struct IBO;
struct VBO;

struct WorldSurfaceRange {
  VBO* vbo = nullptr;  // null for what the world buffers leave out
  IBO* ibo = nullptr;
  uint32_t firstIndex = 0;
  uint32_t count = 0;
  float origin[3] = {};
  float radius = 0;
};

// Of a surface record (its first word is its kind).
WorldSurfaceRange R_WorldSurfaceRange(const int32_t* surface);
