// A draw record that names an index range of a vertex and index buffer pair: the sky box, the
// generic quad, and a world leaf's surfaces merged into one draw.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

struct IBO;
struct shader_t;
struct VBO;

struct srfVBOMesh_t {
  int32_t surfaceType;  // SF_VBO_MESH
  uint32_t numIndexes;
  uint32_t firstIndex;
  VBO* vbo;
  IBO* ibo;
  // Only merged world surfaces fill the rest: the front end culls and sorts them by it.
  vec3_t bounds[2] = {};
  vec3_t origin = {};
  float radius = 0;
  shader_t* shader = nullptr;
  int32_t lightmapNum = 0;
  int32_t fogIndex = 0;
  int32_t numVerts = 0;
};
