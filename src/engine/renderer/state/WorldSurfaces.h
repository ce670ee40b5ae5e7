// The loaded world's surfaces: one bspSurface_t per surface of the map, each pointing at a record
// that begins with its kind. Records live in the hunk with the world.
#pragma once

#include <cstdint>

#include "engine/core/MathPlane.h"
#include "engine/core/MathVector.h"
#include "engine/renderer/state/SurfaceTypes.h"
#include "engine/renderer/state/VBOMeshSurface.h"

struct IBO;
struct shader_t;
struct VBO;

struct srfVert_t {
  vec3_t xyz;
  vec2_t st;
  vec2_t lightmap;
  vec3_t normal;
  int16_t qtangent[4];
  uint8_t color[4];
};

// Faces and triangle soups; faces also have their plane.
struct srfTriangles_t {
  surfaceType_t surfaceType;
  vec3_t bounds[2];
  vec3_t origin;
  float radius;
  plane_t plane;  // SF_FACE only
  int32_t numTriangles;
  int32_t (*triangles)[3];
  int32_t numVerts;
  srfVert_t* verts;
  // Where the world buffers hold it; null buffers while it is not in them.
  int32_t firstIndex;
  VBO* vbo;
  IBO* ibo;
};

// A curved patch subdivided into a row-major grid of points.
struct srfGrid_t {
  surfaceType_t surfaceType;
  vec3_t bounds[2];
  vec3_t origin;  // cull sphere
  float radius;
  vec3_t lodOrigin;  // grids of one level-of-detail group subdivide alike
  float lodRadius;
  int32_t lodFixed;  // 2 once its errors were aligned with its neighbours
  int32_t lodStitched;
  int32_t width, height;
  float* widthLodError;
  float* heightLodError;
  int32_t numTriangles;
  int32_t (*triangles)[3];
  int32_t numVerts;
  srfVert_t* verts;
  int32_t firstIndex;
  VBO* vbo;
  IBO* ibo;
};

struct srfFlare_t {
  surfaceType_t surfaceType;
  vec3_t origin;
  vec3_t normal;
  vec3_t color;
};

struct bspSurface_t {
  int32_t viewCount;  // front-end marker, -1 after the load
  // The light walk's marker and the interaction bits it recorded for that light.
  int32_t lightCount;
  int32_t lightInteractionBits;
  shader_t* shader;
  int16_t lightmapNum;
  int16_t fogIndex;   // the map's fog number + 1: 0 is no fog
  int32_t portalNum;  // -1 until world portals are built
  surfaceType_t* data;
};

// The bounds of a face, soup, grid or merged world surface record; null for other kinds.
inline const vec3_t* R_WorldSurfaceBounds(const int32_t* data) {
  switch (*data) {
    case SF_FACE:
    case SF_TRIANGLES:
      return reinterpret_cast<const srfTriangles_t*>(data)->bounds;
    case SF_GRID:
      return reinterpret_cast<const srfGrid_t*>(data)->bounds;
    case SF_VBO_MESH:
      return reinterpret_cast<const srfVBOMesh_t*>(data)->bounds;
    default:
      return nullptr;
  }
}
