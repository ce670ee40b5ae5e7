/*
 * Builds a fixed skeletal model in code: joints first, then two meshes whose influences refer to
 * those joints by index, then an animation derived from the bind poses. Reordering the joints
 * would therefore change what the influences and the animation's edits refer to.
 */
#include "SkeletalExample.h"

#include <cmath>
#include <numbers>

namespace ModelWriter {

Vec4 AxisAngle(const Vec3& axis, float degrees) {
  // A quaternion holds half the angle, so dividing by 360 converts to radians and halves at once:
  // 90 degrees gives a sine and cosine of about 0.7071.
  const float half = degrees * std::numbers::pi_v<float> / 360.0f;
  const float s = std::sin(half);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(half)};
}

SkeletalModel ExampleSkeletalModel() {
  SkeletalModel model;
  // Each offset is relative to the parent, so in model space the joints stand at heights 0, 8 and
  // 16.
  model.joints = {
      {"root", -1, {}},
      {"spine", 0, {{0, 0, 8}}},
      {"head", 1, {{0, 0, 8}, AxisAngle({0, 0, 1}, 90)}},
  };

  SkinnedMesh body{"body", "models/skel/body", {}, {}};
  // Two rings of three vertices, the lower one on the root, the upper one shared with the spine.
  for (int ring = 0; ring < 2; ring++)
    for (int corner = 0; corner < 3; corner++) {
      const float angle = static_cast<float>(corner) * 2.0f * std::numbers::pi_v<float> / 3.0f;
      SkinnedVertex vertex;
      vertex.position = {4 * std::cos(angle), 4 * std::sin(angle), 8.0f * ring};
      vertex.s = static_cast<float>(corner) / 3.0f;
      vertex.t = static_cast<float>(ring);
      vertex.normal = {std::cos(angle), std::sin(angle), 0};
      // The weights of each vertex sum to 1: the root alone below, 0.25 and 0.75 above.
      vertex.influences = ring == 0 ? std::vector<Influence>{{0, 1}}
                                    : std::vector<Influence>{{0, 0.25f}, {1, 0.75f}};
      body.vertices.push_back(vertex);
    }
  // Corner c is vertex c in the lower ring and c + 3 in the upper one; each pair of triangles
  // forms one side panel.
  body.triangles = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};
  model.meshes.push_back(body);

  SkinnedMesh hat{"hat", "models/skel/hat", {}, {}};
  for (const Vec3& p : {Vec3{-2, 0, 16}, Vec3{2, 0, 16}, Vec3{0, 0, 20}}) {
    SkinnedVertex vertex;
    vertex.position = p;
    // Maps x from -2..2 and z from 16..20 onto texture coordinates 0..1.
    vertex.s = p[0] / 4 + 0.5f;
    vertex.t = (p[2] - 16) / 4;
    vertex.normal = {0, -1, 0};
    vertex.influences = {{2, 1}};
    hat.vertices.push_back(vertex);
  }
  hat.triangles = {{0, 2, 1}};
  model.meshes.push_back(hat);

  Animation wave{"wave", 10, true, {}, {}};
  for (int f = 0; f < 3; f++) {
    std::vector<Pose> frame;
    // Starting from the bind pose leaves the untouched components equal to it. The head keeps its
    // local pose yet still follows the spine.
    for (const Joint& joint : model.joints) frame.push_back(joint.bind);
    frame[0].translate[0] = static_cast<float>(f);
    // The frames bend the spine by 0, 30 and 60 degrees.
    frame[1].rotate = AxisAngle({1, 0, 0}, 30.0f * f);
    wave.frames.push_back(frame);
  }
  model.animations.push_back(wave);
  return model;
}

}  // namespace ModelWriter
