/*
 * Supplies the pose arithmetic and the checks the skeletal writers build on. Local poses become
 * model-space poses by composing each joint with its already computed parent, which works only if
 * parents come first. CheckSkeletal enforces that order, so it must run before anything that walks
 * the hierarchy. Frame bounds use the same path when an animation brings none of its own.
 */
#include <algorithm>
#include <string>

#include "SkeletalCheck.h"
#include "SkeletalDescription.h"

namespace ModelWriter {

// Expects a unit quaternion. A quarter turn about z applied to (1,0,0) gives t = (0, 1.4142, 0)
// and the result (0,1,0).
Vec3 Rotate(const Vec4& q, const Vec3& v) {
  // v + w t + q x t with t = 2 (q x v)
  const Vec3 t{2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]),
               2 * (q[0] * v[1] - q[1] * v[0])};
  return {v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]),
          v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]),
          v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0])};
}

Pose Compose(const Pose& parent, const Pose& child) {
  const Vec4& a = parent.rotate;
  const Vec4& b = child.rotate;
  Pose out;
  // The quaternion product a * b, which turns by the child first and then by the parent. Swapping
  // the operands would give a different rotation.
  out.rotate = {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
  // The child's offset lies in the parent's space, so it is scaled, then rotated, then moved. An
  // offset of 8 along z under an unrotated parent at height 8 with scale 2 ends at 24.
  const Vec3 scaled{child.translate[0] * parent.scale[0], child.translate[1] * parent.scale[1],
                    child.translate[2] * parent.scale[2]};
  const Vec3 moved = Rotate(a, scaled);
  for (int k = 0; k < 3; k++) {
    out.translate[k] = parent.translate[k] + moved[k];
    out.scale[k] = parent.scale[k] * child.scale[k];
  }
  return out;
}

std::vector<Pose> ModelSpacePoses(const std::vector<Joint>& joints,
                                  const std::vector<Pose>& local) {
  std::vector<Pose> out(local.size());
  // Reads the parent's finished result from out, so each parent index must be lower than the
  // joint's own. The local poses must be in joint order; a root's pose is already in model space.
  for (std::size_t i = 0; i < local.size(); i++)
    out[i] = joints[i].parent < 0 ? local[i] : Compose(out[joints[i].parent], local[i]);
  return out;
}

std::vector<Pose> BindPoses(const SkeletalModel& model) {
  std::vector<Pose> local;
  for (const Joint& joint : model.joints) local.push_back(joint.bind);
  return local;
}

// Throws at the first violation found and changes nothing. Returning normally means the joint and
// vertex indexes in the meshes can be used directly.
void CheckSkeletal(const SkeletalModel& model) {
  const int joints = static_cast<int>(model.joints.size());
  // A parent must be -1 or a lower index, which rules out cycles and self-parenting and makes
  // joint 0 a root.
  for (int i = 0; i < joints; i++)
    if (model.joints[i].parent < -1 || model.joints[i].parent >= i)
      throw DescriptionError("joint '" + model.joints[i].name + "' needs a parent before it");
  for (const SkinnedMesh& mesh : model.meshes) {
    const int vertices = static_cast<int>(mesh.vertices.size());
    for (const SkinnedVertex& vertex : mesh.vertices) {
      if (vertex.influences.size() > 4)
        throw DescriptionError("mesh '" + mesh.name + "' has a vertex of more than four joints");
      for (const Influence& influence : vertex.influences)
        if (influence.joint < 0 || influence.joint >= joints)
          throw DescriptionError("mesh '" + mesh.name + "' binds a vertex to joint " +
                                 std::to_string(influence.joint) + " that the model lacks");
    }
    for (const auto& triangle : mesh.triangles)
      for (int index : triangle)
        if (index < 0 || index >= vertices)
          throw DescriptionError("mesh '" + mesh.name + "' names vertex " + std::to_string(index) +
                                 " that it does not have");
  }
  for (const Animation& animation : model.animations) {
    for (const auto& frame : animation.frames)
      if (static_cast<int>(frame.size()) != joints)
        throw DescriptionError("animation '" + animation.name + "' needs a pose per joint");
    // Empty bounds are allowed and mean that FrameBounds computes them; otherwise there must be
    // one box per frame.
    if (!animation.bounds.empty() && animation.bounds.size() != animation.frames.size())
      throw DescriptionError("animation '" + animation.name + "' needs bounds per frame");
  }
}

std::array<Vec3, 2> FrameBounds(const SkeletalModel& model, const Animation& animation,
                                std::size_t frame) {
  if (!animation.bounds.empty()) return animation.bounds[frame];
  std::array<Vec3, 2> box{};
  // Only joint positions are measured, so mesh vertices may reach outside the box.
  const std::vector<Pose> poses = ModelSpacePoses(model.joints, animation.frames[frame]);
  for (std::size_t i = 0; i < poses.size(); i++)
    for (int k = 0; k < 3; k++) {
      const float c = poses[i].translate[k];
      // The first joint seeds the box so that the origin is not included by accident. Without
      // joints the box stays at zero.
      box[0][k] = i == 0 ? c : std::min(box[0][k], c);
      box[1][k] = i == 0 ? c : std::max(box[1][k], c);
    }
  return box;
}

}  // namespace ModelWriter
