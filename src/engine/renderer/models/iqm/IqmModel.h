// An IQM version 2 file read and checked against its bytes: vertex arrays (positions divided by
// the model's largest extent), triangles, meshes, the joints' bind pose in model space, the poses
// of every frame, per-frame bounds and the animations. No GL; the loader finds the shaders and
// makes the shared buffers from IqmVertexes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/MathTransform.h"
#include "engine/renderer/state/SurfaceTypes.h"

struct IBO;
struct VBO;
struct shader_t;

constexpr int kIqmVersion = 2;
constexpr int kIqmHeaderSize = 124;
constexpr int64_t kIqmMaxFileSize = 16777216;
constexpr int kIqmAnimationLoops = 1;
// Frames times joints: the pose table stays within what a file of the largest size could fill.
constexpr int64_t kIqmMaxPoses = 1 << 20;

struct IQModel_t;

struct iqmBounds_t {
  float bounds[2][3];  // mins, maxs
};

struct IQAnim_t {
  std::string name;
  int first_frame;
  int num_frames;
  int num_joints;  // the model's
  float framerate;
  int flags;  // kIqmAnimationLoops
  const IQModel_t* model;
  // num_frames x num_joints from the animation's first frame, frame by frame.
  const transform_t* poses;
  // Per frame from the first, or null when the file has no bounds.
  const iqmBounds_t* bounds;
};

// A draw surface; the loader links the model, finds the shader and shares the buffers.
struct srfIQModel_t {
  int32_t surfaceType = SF_IQM;  // first: the surface table reads it
  std::string name;              // empty for a mesh without one
  std::string material;
  int first_vertex, num_vertexes;
  int first_triangle, num_triangles;
  const IQModel_t* model = nullptr;
  shader_t* shader = nullptr;
  VBO* vbo = nullptr;  // both null when the model has no buffers
  IBO* ibo = nullptr;
};
static_assert(std::is_standard_layout_v<srfIQModel_t>,
              "draw surfaces are reached through their first word");

struct IQModel_t {
  IQModel_t() = default;
  IQModel_t(const IQModel_t&) = delete;  // the animations point into it
  IQModel_t& operator=(const IQModel_t&) = delete;

  int num_vertexes = 0, num_triangles = 0, num_frames = 0, num_joints = 0;
  std::vector<srfIQModel_t> surfaces;
  std::vector<IQAnim_t> anims;
  float bounds[2][3] = {};
  float internalScale = 0;
  std::vector<float> positions, normals, tangents, bitangents;  // 3 per vertex
  std::vector<float> texcoords;                                 // 2 per vertex
  std::vector<uint8_t> blendIndexes, blendWeights, colors;      // 4 per vertex
  std::vector<int> triangles;                                   // 3 per triangle
  std::vector<int> jointParents;
  std::vector<transform_t> joints;      // bind pose, model space
  std::vector<std::string> jointNames;  // in joint order
  std::vector<transform_t> poses;       // num_frames x num_joints, frame by frame
  std::vector<iqmBounds_t> frameBounds;
};

// Null after a warning naming modName.
[[nodiscard]] std::unique_ptr<IQModel_t> R_ReadIQModel(std::span<const uint8_t> file,
                                                       const char* modName);

// The names its animations are registered under: the model's own for a sole animation, then
// "<model>:<animation>" for each, cut to 63 characters.
struct iqmAnimationName_t {
  std::string name;
  int anim;
};
std::vector<iqmAnimationName_t> R_IQMAnimationNames(const IQModel_t& model, const char* modName);
