// An MD5 mesh text read and checked: bones in bind pose, surfaces with bind-pose positions (divided
// by the model's largest extent) and tangent frames, and the model's bounds. No GL; the loader
// finds the shaders and makes the buffers of the batches (Md5Batches.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/MathTransform.h"

constexpr int kMd5Version = 10;
constexpr int kMd5MaxBones = 256;
constexpr int kMd5MaxVerts = 10000;
constexpr int kMd5MaxTriangles = 20000;
constexpr int kMd5MaxVertexWeights = 4;
constexpr int kMd5NameSize = 64;

struct md5Bone_t {
  char name[kMd5NameSize];
  int16_t parentIndex;  // -1 for a root, else below the bone count
  vec3_t origin;
  quat_t rotation;
  transform_t joint;  // rotation and origin, scale 1
};

struct md5Weight_t {
  uint8_t boneIndex;  // below the model's bone count
  float boneWeight;   // the bias, clamped to 0 ... 1
  vec3_t offset;
};

struct md5Vertex_t {
  vec4_t position;  // w = 1
  vec4_t tangent;   // w = 0 for these three
  vec4_t binormal;
  vec4_t normal;
  vec2_t texCoords;
  int firstWeight;
  int numWeights;  // 0 ... kMd5MaxVertexWeights
  int boneIndexes[kMd5MaxVertexWeights];
  float boneWeights[kMd5MaxVertexWeights];
};

struct md5Surface_t {
  char shaderName[kMd5NameSize];
  std::vector<md5Vertex_t> verts;
  std::vector<std::array<int, 3>> triangles;  // each index below the vertex count
  std::vector<md5Weight_t> weights;
};

struct md5Model_t {
  uint16_t numBones = 0;
  std::vector<md5Bone_t> bones;
  std::vector<md5Surface_t> surfaces;
  float bounds[2][3] = {};  // model units
  float internalScale = 0;
};

// False after a warning naming modName; a bad parent index, a surface of more than
// kMd5MaxVerts vertexes or kMd5MaxTriangles triangles or a vertex of more than four weights drops
// the game (Sys::Drop). text is terminated.
bool R_ReadMD5(const char* text, const char* modName, md5Model_t& model);
