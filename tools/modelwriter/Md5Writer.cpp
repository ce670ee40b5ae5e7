/*
 * Writes a skeletal model as MD5 text, the mesh and each animation as separate strings. Both
 * writers run CheckSkeletal before using joint or vertex indexes. The mesh writer needs joints in
 * model space, so it composes the bind poses first and expresses each weight relative to its
 * joint. The animation writer keeps poses relative to the parent and stores per frame only the
 * components that differ from the bind pose. Both send rotations through QuatXyz, which keeps
 * their signs consistent.
 */
#include <cstdio>
#include <string>

#include "SkeletalCheck.h"
#include "SkeletalDescription.h"

namespace ModelWriter {
namespace {

// Fixed notation, as the format's readers take numbers; trailing zeros trimmed.
std::string Number(float value) {
  // The longest finite float takes 39 digits before the point, so with sign, point, eight decimals
  // and terminator it needs 50 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%.8f", static_cast<double>(value));
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  // The point stops the trimming before it reaches the whole part: 10 goes from "10.00000000" to
  // "10." and then "10". A tiny negative value such as -1e-9 trims to "-0" and is written as "0".
  if (number.back() == '.') number.pop_back();
  return number == "-0" ? "0" : number;
}

std::string Triple(const Vec3& v) {
  return "( " + Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]) + " )";
}

// The format keeps x, y and z and rebuilds w as -sqrt(1 - x² - y² - z²): q and -q are one
// rotation, so the one with w <= 0 is written.
Vec3 QuatXyz(const Vec4& q) {
  // A quarter turn about z, (0, 0, 0.7071, 0.7071), is written as (0, 0, -0.7071), from which a
  // reader rebuilds w as -0.7071.
  const float sign = q[3] > 0 ? -1.0f : 1.0f;
  return {sign * q[0], sign * q[1], sign * q[2]};
}

// For a unit quaternion this is the inverse rotation.
Vec4 Conjugate(const Vec4& q) { return {-q[0], -q[1], -q[2], q[3]}; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Header() { return "MD5Version 10\ncommandline \"\"\n\n"; }

// The joints must be model-space poses, because vertex positions are in model space too.
void PutMesh(std::string& out, const SkinnedMesh& mesh, const std::vector<Pose>& joints) {
  out += "mesh {\n\tshader " + Quoted(mesh.material) + "\n\n";
  out += "\tnumverts " + std::to_string(mesh.vertices.size()) + "\n";
  // Running index of the vertex's first weight. Vertices with one and two influences write "0 1"
  // and "1 2", leaving a total of 3. The weight loop below must visit vertices and influences in
  // this same order.
  int weights = 0;
  for (std::size_t v = 0; v < mesh.vertices.size(); v++) {
    const SkinnedVertex& vertex = mesh.vertices[v];
    out += "\tvert " + std::to_string(v) + " ( " + Number(vertex.s) + " " + Number(vertex.t) +
           " ) " + std::to_string(weights) + " " + std::to_string(vertex.influences.size()) + "\n";
    weights += static_cast<int>(vertex.influences.size());
  }
  out += "\n\tnumtris " + std::to_string(mesh.triangles.size()) + "\n";
  for (std::size_t t = 0; t < mesh.triangles.size(); t++)
    out += "\ttri " + std::to_string(t) + " " + std::to_string(mesh.triangles[t][0]) + " " +
           std::to_string(mesh.triangles[t][1]) + " " + std::to_string(mesh.triangles[t][2]) + "\n";
  out += "\n\tnumweights " + std::to_string(weights) + "\n";
  int index = 0;
  for (const SkinnedVertex& vertex : mesh.vertices)
    for (const Influence& influence : vertex.influences) {
      // Each weight places the whole vertex from its joint; the biases blend the placements.
      const Pose& joint = joints[influence.joint];
      // Undoes the joint's placement: subtract its translation, then apply the inverse rotation. A
      // reader that rotates and translates by the joint gets the vertex back.
      const Vec3 relative{vertex.position[0] - joint.translate[0],
                          vertex.position[1] - joint.translate[1],
                          vertex.position[2] - joint.translate[2]};
      out += "\tweight " + std::to_string(index++) + " " + std::to_string(influence.joint) + " " +
             Number(influence.weight) + " " + Triple(Rotate(Conjugate(joint.rotate), relative)) +
             "\n";
    }
  out += "}\n\n";
}

}  // namespace

std::string WriteMd5Mesh(const SkeletalModel& model) {
  CheckSkeletal(model);
  const std::vector<Pose> joints = ModelSpacePoses(model.joints, BindPoses(model));
  std::string out = Header();
  out += "numJoints " + std::to_string(model.joints.size()) + "\n";
  out += "numMeshes " + std::to_string(model.meshes.size()) + "\n\njoints {\n";
  for (std::size_t i = 0; i < model.joints.size(); i++)
    out += "\t" + Quoted(model.joints[i].name) + "\t" + std::to_string(model.joints[i].parent) +
           " " + Triple(joints[i].translate) + " " + Triple(QuatXyz(joints[i].rotate)) + "\n";
  out += "}\n\n";
  for (const SkinnedMesh& mesh : model.meshes) PutMesh(out, mesh, joints);
  if (model.truncate && *model.truncate < out.size()) out.resize(*model.truncate);
  return out;
}

std::string WriteMd5Anim(const SkeletalModel& model, const Animation& animation) {
  CheckSkeletal(model);
  if (animation.frames.empty())
    throw DescriptionError("animation '" + animation.name + "' has no frames");
  const std::size_t joints = model.joints.size();
  // A component is animated when some frame moves it away from the bind pose.
  std::vector<int> flags(joints, 0);
  // Gives the six values in the order of the flag bits: translation in bits 0 to 2, rotation in
  // bits 3 to 5. Going through QuatXyz keeps a rotation whose quaternion merely changed sign from
  // counting as movement when w is not zero.
  auto components = [](const Pose& pose) {
    const Vec3 q = QuatXyz(pose.rotate);
    return std::array<float, 6>{
        pose.translate[0], pose.translate[1], pose.translate[2], q[0], q[1], q[2]};
  };
  // One differing frame is enough to store the component in every frame. A root sliding along x
  // gets flags 1, and a spine bending about x gets 8.
  for (std::size_t j = 0; j < joints; j++)
    for (const auto& frame : animation.frames)
      for (int c = 0; c < 6; c++)
        if (components(frame[j])[c] != components(model.joints[j].bind)[c]) flags[j] |= 1 << c;

  int animated = 0;
  // Built apart from the output because the total of animated components stands ahead of it in the
  // file.
  std::string hierarchy = "hierarchy {\n";
  for (std::size_t j = 0; j < joints; j++) {
    // The start index is written before the joint's own components are added. With flags 1, 8 and
    // 0 the joints start at 0, 1 and 2.
    hierarchy += "\t" + Quoted(model.joints[j].name) + "\t" +
                 std::to_string(model.joints[j].parent) + " " + std::to_string(flags[j]) + " " +
                 std::to_string(animated) + "\n";
    for (int c = 0; c < 6; c++) animated += (flags[j] >> c) & 1;
  }
  hierarchy += "}\n\n";

  std::string out = Header();
  out += "numFrames " + std::to_string(animation.frames.size()) + "\n";
  out += "numJoints " + std::to_string(joints) + "\n";
  out += "frameRate " + Number(animation.frameRate) + "\n";
  out += "numAnimatedComponents " + std::to_string(animated) + "\n\n" + hierarchy;
  out += "bounds {\n";
  for (std::size_t f = 0; f < animation.frames.size(); f++) {
    const std::array<Vec3, 2> box = FrameBounds(model, animation, f);
    out += "\t" + Triple(box[0]) + " " + Triple(box[1]) + "\n";
  }
  out += "}\n\nbaseframe {\n";
  // Supplies the values of the components that no frame stores.
  for (const Joint& joint : model.joints)
    out += "\t" + Triple(joint.bind.translate) + " " + Triple(QuatXyz(joint.bind.rotate)) + "\n";
  out += "}\n\n";
  for (std::size_t f = 0; f < animation.frames.size(); f++) {
    out += "frame " + std::to_string(f) + " {\n";
    for (std::size_t j = 0; j < joints; j++) {
      // A joint without animated components gets no line in the frame, matching its zero share of
      // the count.
      if (!flags[j]) continue;
      out += "\t";
      const std::array<float, 6> values = components(animation.frames[f][j]);
      for (int c = 0; c < 6; c++)
        if (flags[j] & (1 << c)) out += Number(values[c]) + " ";
      // Turns the space after the last number into the line end. The skip above ensures that at
      // least one number was written.
      out.back() = '\n';
    }
    out += "}\n\n";
  }
  if (model.truncate && *model.truncate < out.size()) out.resize(*model.truncate);
  return out;
}

}  // namespace ModelWriter
