/*
 * Builds a SkeletalModel from text, one line at a time. ParseSkeletalDescription numbers the lines
 * and hands those with tokens to a single Parser, whose model grows with each statement. Nesting
 * comes from order alone: a vert or tri goes to the last mesh, a frame to the last animation, a
 * pose to the last frame. Take hands the finished model over at the end.
 */
#include "SkeletalText.h"

#include <sstream>
#include <vector>

#include "DescriptionStatement.h"

namespace ModelWriter {
namespace {

// A braced list is evaluated left to right, so the tokens land as x, y, z, w; plain function
// arguments would not promise that order.
Vec4 Quat(Statement& line) {
  return {line.Number<float>(), line.Number<float>(), line.Number<float>(), line.Number<float>()};
}

class Parser {
 public:
  void Parse(Statement& line) {
    const std::string keyword = line.Word();
    if (keyword == "joint") {
      Joint joint{line.Word(), line.Number<int>(), {}};
      joint.bind.translate = line.Point();
      if (line.Left() > 0) joint.bind.rotate = Quat(line);
      model_.joints.push_back(joint);
    } else if (keyword == "mesh") {
      const std::string name = line.Word();
      model_.meshes.push_back({name, line.Word(), {}, {}});
    } else if (keyword == "vert") {
      Vert(line);
    } else if (keyword == "tri") {
      CurrentMesh(line).triangles.push_back(
          {line.Number<int>(), line.Number<int>(), line.Number<int>()});
    } else if (keyword == "anim") {
      Animation anim{line.Word(), line.Number<float>(), false, {}, {}};
      const std::string repeat = line.Word();
      if (repeat != "loop" && repeat != "once") line.Refuse("expected 'loop' or 'once'");
      anim.loop = repeat == "loop";
      model_.animations.push_back(anim);
    } else if (keyword == "frame") {
      // A frame copies the joints read so far, so a joint stated later has no place in it.
      if (model_.animations.empty()) line.Refuse("a frame needs an animation before it");
      std::vector<Pose> frame;
      for (const Joint& joint : model_.joints) frame.push_back(joint.bind);
      model_.animations.back().frames.push_back(frame);
    } else if (keyword == "pose") {
      PoseJoint(line);
    } else {
      line.Refuse("unknown statement '" + keyword + "'");
    }
    line.End();
  }

  SkeletalModel Take() { return std::move(model_); }

 private:
  // Relies on Refuse throwing: back() on an empty list would be undefined.
  SkinnedMesh& CurrentMesh(const Statement& line) {
    if (model_.meshes.empty()) line.Refuse("a vertex or triangle needs a mesh before it");
    return model_.meshes.back();
  }

  void Vert(Statement& line) {
    SkinnedMesh& mesh = CurrentMesh(line);
    SkinnedVertex vertex;
    vertex.position = line.Point();
    vertex.s = line.Number<float>();
    vertex.t = line.Number<float>();
    vertex.normal = line.Point();
    while (line.Left() > 0) vertex.influences.push_back({line.Number<int>(), line.Number<float>()});
    mesh.vertices.push_back(vertex);
  }

  void PoseJoint(Statement& line) {
    if (model_.animations.empty() || model_.animations.back().frames.empty())
      line.Refuse("a pose needs a frame before it");
    std::vector<Pose>& frame = model_.animations.back().frames.back();
    const int joint = line.Number<int>();
    // Checked against the frame's own size, since joints may have been added after it was copied.
    if (joint < 0 || joint >= static_cast<int>(frame.size()))
      line.Refuse("the frame has no joint " + std::to_string(joint));
    frame[joint].translate = line.Point();
    frame[joint].rotate = Quat(line);
  }

  SkeletalModel model_;
};

}  // namespace

SkeletalModel ParseSkeletalDescription(const std::string& text) {
  Parser parser;
  std::istringstream lines(text);
  int number = 0;
  for (std::string textLine; std::getline(lines, textLine);) {
    // Blank lines are counted too, so errors name the line as an editor shows it.
    Statement line(++number, textLine);
    if (!line.Empty()) parser.Parse(line);
  }
  return parser.Take();
}

}  // namespace ModelWriter
