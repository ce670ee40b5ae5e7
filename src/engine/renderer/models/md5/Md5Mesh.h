// An MD5 mesh text read and checked: bones in bind pose, surfaces with bind-pose positions (divided
// by the model's largest extent) and tangent frames, and the model's bounds. No GL; the loader
// finds the shaders, links the records and makes the buffers of the batches (Md5Batches.h).
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/core/MathTransform.h"
#include "engine/renderer/state/SurfaceTypes.h"

struct IBO;
struct VBO;
struct shader_t;
struct md5Model_t;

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

// A draw surface of the CPU path.
struct md5Surface_t {
  int32_t surfaceType = SF_MD5;  // first: the surface table reads it
  char shaderName[kMd5NameSize];
  int shaderIndex = 0;  // the shader's handle; 0 for the default shader
  const md5Model_t* model = nullptr;
  std::vector<md5Vertex_t> verts;
  std::vector<std::array<int, 3>> triangles;  // each index below the vertex count
  std::vector<md5Weight_t> weights;
};

// A draw surface of the GPU path: one batch of a surface, with the bones its vertexes name.
struct srfVBOMD5Mesh_t {
  int32_t surfaceType = SF_VBO_MD5MESH;  // first: the surface table reads it
  const md5Model_t* md5Model;
  shader_t* shader;
  int skinIndex;  // the surface it was cut from
  int numBoneRemap;
  int boneRemap[kMd5MaxBones];         // model bone -> batch bone
  int boneRemapInverse[kMd5MaxBones];  // batch bone -> model bone
  uint32_t numIndexes;
  uint32_t numVerts;
  VBO* vbo;
  IBO* ibo;
};

struct md5Model_t {
  uint16_t numBones = 0;
  std::vector<md5Bone_t> bones;
  std::vector<md5Surface_t> surfaces;
  std::vector<srfVBOMD5Mesh_t> vboSurfaces;  // made by the loader; never resized after
  float bounds[2][3] = {};                   // model units
  float internalScale = 0;
};

// False after a warning naming modName; a bad parent index, a surface of more than
// kMd5MaxVerts vertexes or kMd5MaxTriangles triangles or a vertex of more than four weights drops
// the game (Sys::Drop). text is terminated.
static_assert(std::is_standard_layout_v<md5Surface_t> && std::is_standard_layout_v<srfVBOMD5Mesh_t>,
              "draw surfaces are reached through their first word");

bool R_ReadMD5(const char* text, const char* modName, md5Model_t& model);
