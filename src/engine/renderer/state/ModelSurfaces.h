// A vertex-animated (MDV) model level in memory, as the MD3 loader builds it: frames, tags, the
// decoded surfaces the CPU path tessellates and the static buffers the GPU path draws. Records
// live in the hunk with the model.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

struct IBO;
struct VBO;
struct shader_t;

// The first words of the two surface records, as the back end's surface table numbers them.
constexpr int32_t kSurfaceMDV = 6;
constexpr int32_t kSurfaceVBOMDVMesh = 13;

constexpr int kMdvNameSize = 64;

struct mdvFrame_t {
  vec3_t bounds[2];
  vec3_t localOrigin;
  float radius;
};

struct mdvTag_t {
  vec3_t origin;
  vec3_t axis[3];
};

struct mdvModel_t;

// Where a tag or bone lies for an entity: origin and three unit axis rows.
struct tagOrientation_t {
  vec3_t origin;
  vec3_t axis[3];
};

struct mdvSurface_t {
  int32_t surfaceType;  // kSurfaceMDV
  char name[kMdvNameSize];
  shader_t* shader;
  int32_t numVerts;
  float* xyz;      // 3 per vertex per frame, frame by frame, model units
  float* normals;  // the same layout
  float* st;       // 2 per vertex
  int32_t numTriangles;
  int32_t (*triangles)[3];
  mdvModel_t* model;
};

struct srfVBOMDVMesh_t {
  int32_t surfaceType;  // kSurfaceVBOMDVMesh
  mdvModel_t* mdvModel;
  mdvSurface_t* mdvSurface;
  uint32_t numIndexes;
  uint32_t numVerts;
  VBO* vbo;
  IBO* ibo;
};

struct mdvModel_t {
  int32_t numFrames;
  mdvFrame_t* frames;
  int32_t numTags;
  mdvTag_t* tags;  // numFrames x numTags, frame by frame
  char (*tagNames)[kMdvNameSize];
  int32_t numSurfaces;
  mdvSurface_t* surfaces;
  int32_t numVBOSurfaces;
  srfVBOMDVMesh_t** vboSurfaces;
};
