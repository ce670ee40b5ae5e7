// A skeletal model: joints in a hierarchy with their bind pose, meshes whose vertices are bound to
// up to four joints each, and animations that pose every joint in every frame. The writers turn it
// into MD5 mesh and animation text or an IQM version 2 file; for tests, IQM record fields can be
// overwritten once the file is laid out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModelDescription.h"

namespace ModelWriter {

using Vec4 = std::array<float, 4>;

// Applied to a point: scale, rotate by the unit quaternion (x, y, z, w), then translate.
struct Pose {
  Vec3 translate{};
  Vec4 rotate{0, 0, 0, 1};
  Vec3 scale{1, 1, 1};
};

struct Joint {
  std::string name;
  int parent = -1;  // an earlier joint, or -1 for a root
  Pose bind;        // relative to the parent
};

struct Influence {
  int joint = 0;
  float weight = 1;
};

struct SkinnedVertex {
  Vec3 position{};  // bind pose, model space
  float s = 0;
  float t = 0;
  Vec3 normal{0, 0, 1};
  Vec4 tangent{1, 0, 0, 1};  // w gives the bitangent's side
  std::array<std::uint8_t, 4> color{255, 255, 255, 255};
  std::vector<Influence> influences;  // at most four, weights summing to 1
};

struct SkinnedMesh {
  std::string name;
  std::string material;
  std::vector<SkinnedVertex> vertices;
  std::vector<std::array<int, 3>> triangles;  // indexes into the mesh's own vertices
};

struct Animation {
  std::string name;
  float frameRate = 24;
  bool loop = false;
  std::vector<std::vector<Pose>> frames;  // per frame, one pose per joint relative to its parent
  // Per frame (mins, maxs); without them, the box of the joints' positions in model space.
  std::vector<std::array<Vec3, 2>> bounds;
};

// An IQM record field by its byte offset in the record, set after layout. Sections: "header",
// "vertexarray", "triangle", "mesh", "joint", "pose", "anim", "bounds".
struct RecordPatch {
  std::string section;
  int index = 0;
  int offset = 0;
  std::uint32_t value = 0;
};

struct SkeletalModel {
  std::vector<Joint> joints;
  std::vector<SkinnedMesh> meshes;
  std::vector<Animation> animations;
  bool customArray = false;  // IQM: one float per vertex in a vertex array of a custom type
  std::vector<RecordPatch> patches;
  std::optional<std::size_t> truncate;
};

// Throw DescriptionError for a model they cannot write: a bad parent, an influence on a joint the
// model lacks, more than four influences, a frame without a pose per joint.
std::string WriteMd5Mesh(const SkeletalModel& model);
std::string WriteMd5Anim(const SkeletalModel& model, const Animation& animation);
std::string WriteIqm(const SkeletalModel& model);

// Model-space bind poses of the joints, parents first.
std::vector<Pose> ModelSpacePoses(const std::vector<Joint>& joints, const std::vector<Pose>& local);

// The rotation q applied to v, and a then b (the pose b applied after a).
Vec3 Rotate(const Vec4& q, const Vec3& v);
Pose Compose(const Pose& parent, const Pose& child);

}  // namespace ModelWriter
