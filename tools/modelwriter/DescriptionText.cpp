/*
 * Builds a ModelDescription from text by running each non-empty line through Parser, which picks
 * an action by the line's first word. The statements share one model: place adds to the newest
 * tag, vert and tri to the newest surface, so the order of lines carries meaning. The first bad
 * statement throws, and no model is returned.
 */
#include "DescriptionText.h"

#include <sstream>

#include "DescriptionStatement.h"

namespace ModelWriter {
namespace {

class Parser {
 public:
  void Parse(Statement& line) {
    const std::string keyword = line.Word();
    if (keyword == "name") {
      model_.name = line.Word();
    } else if (keyword == "frames") {
      // Place and Vert measure their input against the frame count, so a later change would leave
      // earlier tags and vertices with the wrong number of entries.
      if (!model_.tags.empty() || !model_.surfaces.empty())
        line.Refuse("frames must come before tags and surfaces");
      model_.frames = line.Number<int>();
      if (model_.frames < 1) line.Refuse("a model needs at least one frame");
    } else if (keyword == "tag") {
      model_.tags.push_back({line.Word(), {}});
    } else if (keyword == "place") {
      Place(line);
    } else if (keyword == "surface") {
      const std::string name = line.Word();
      model_.surfaces.push_back({name, line.Word(), {}, {}});
    } else if (keyword == "vert") {
      Vert(line);
    } else if (keyword == "tri") {
      Surface& surface = Current(line);
      surface.triangles.push_back({line.Number<int>(), line.Number<int>(), line.Number<int>()});
    } else if (keyword == "override") {
      Change(line);
    } else if (keyword == "truncate") {
      model_.truncate = line.Number<std::size_t>();
    } else if (keyword == "unchecked") {
      model_.checkIndexes = false;
    } else {
      line.Refuse("unknown statement '" + keyword + "'");
    }
    // Catches extra words for every keyword, so the branches read only what they need.
    line.End();
  }

  ModelDescription Take() { return std::move(model_); }

 private:
  Surface& Current(const Statement& line) {
    if (model_.surfaces.empty()) line.Refuse("a vertex or triangle needs a surface before it");
    return model_.surfaces.back();
  }

  void Place(Statement& line) {
    if (model_.tags.empty()) line.Refuse("place needs a tag before it");
    Tag& tag = model_.tags.back();
    if (static_cast<int>(tag.frames.size()) == model_.frames)
      line.Refuse("tag '" + tag.name + "' is already placed in every frame");
    Placement placement;
    placement.origin = line.Point();
    // Any numbers left mean that an axis follows: fewer than nine run out inside Point, more than
    // nine fail in End.
    if (line.Left() > 0)
      for (Vec3& row : placement.axis) row = line.Point();
    tag.frames.push_back(placement);
  }

  void Vert(Statement& line) {
    Surface& surface = Current(line);
    Vertex vertex;
    vertex.s = line.Number<float>();
    vertex.t = line.Number<float>();
    // Checked before the positions are read: with 2 frames, exactly 6 numbers must remain after s
    // and t.
    if (line.Left() != 3u * model_.frames) line.Refuse("a vertex needs one position per frame");
    for (int f = 0; f < model_.frames; f++) vertex.positions.push_back(line.Point());
    surface.vertices.push_back(std::move(vertex));
  }

  void Change(Statement& line) {
    Override change;
    const std::string where = line.Word();
    if (where == "surface") {
      change.surface = line.Number<int>();
      if (change.surface < 0) line.Refuse("surfaces are counted from 0");
    } else if (where != "header")
      line.Refuse("expected 'header' or 'surface'");
    change.field = line.Word();
    change.value = line.Number<int>();
    model_.overrides.push_back(change);
  }

  ModelDescription model_;
};

}  // namespace

ModelDescription ParseDescription(const std::string& text) {
  Parser parser;
  std::istringstream lines(text);
  int number = 0;
  for (std::string text_line; std::getline(lines, text_line);) {
    // Blank and comment lines are counted too, so errors match the numbering of the text.
    Statement line(++number, text_line);
    if (!line.Empty()) parser.Parse(line);
  }
  return parser.Take();
}

}  // namespace ModelWriter
