/*
 * Turns the text of a map description into a MapDescription, one statement per line.
 * ParseDescription cuts off comments, splits the line into words and chooses a branch by the first
 * one; the branch then takes its operands from the Line in order. The Line's cursor only moves
 * forward, so the order of the reads is the grammar, and options are recognised only in the order
 * they are asked for. Whatever is refused throws a DescriptionError with the line's number, so no
 * partly filled map is returned.
 */
#include "DescriptionText.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace MapWriter {
namespace {

// The words of one line and a cursor to the next one. The reading methods are built on Word and
// Option, which alone move the cursor.
class Line {
 public:
  Line(int number, const std::string& text) : number_(number) {
    std::istringstream words(text);
    for (std::string word; words >> word;) words_.push_back(word);
  }

  // Tells a line without any words, while AtEnd tells that all of them have been taken.
  bool Empty() const { return words_.empty(); }
  bool AtEnd() const { return next_ == words_.size(); }
  std::size_t Remaining() const { return words_.size() - next_; }

  // Never returns, so callers need no value or branch after it.
  [[noreturn]] void Refuse(const std::string& what) const {
    throw DescriptionError("line " + std::to_string(number_) + ": " + what);
  }

  // Refuses at the end of the line, so callers can read a required operand without checking first.
  std::string Word() {
    if (AtEnd()) Refuse("the statement ends too soon");
    return words_[next_++];
  }

  // Takes the next word when it is that one.
  bool Option(const char* word) {
    // A word that does not match stays in place, so the caller can try another option or read it
    // as a value.
    if (AtEnd() || words_[next_] != word) return false;
    next_++;
    return true;
  }

  // "shader <name>" when it follows; empty when not.
  std::string ShaderOption() { return Option("shader") ? Word() : std::string(); }

  float Number() {
    const std::string word = Word();
    char* end = nullptr;
    // std::strtof sets errno only on failure, so an old value has to be cleared first. The test on
    // end refuses trailing text, as in "12x".
    errno = 0;
    const float value = std::strtof(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE)
      Refuse("'" + word + "' is not a number");
    return value;
  }

  int Integer() {
    const float value = Number();
    const int integer = static_cast<int>(value);
    // The value must survive the way to int and back: 2.5 becomes 2 and is refused, while "1e2" is
    // taken as 100.
    if (static_cast<float>(integer) != value) Refuse("expected a whole number");
    return integer;
  }

  // Braces evaluate from left to right, so the words become x, y and z in that order. Function
  // arguments would not guarantee it.
  Vec3 Point() { return {Number(), Number(), Number()}; }

  std::uint8_t ByteValue() {
    const int value = Integer();
    if (value < 0 || value > 255) Refuse("expected a byte, 0 to 255");
    return static_cast<std::uint8_t>(value);
  }
  Box BoxValue() { return {Point(), Point()}; }

  // The words after the current one, joined by single blanks.
  std::string Rest() {
    // The blanks of the source are gone by now, so a run of several comes back as one.
    std::string rest;
    while (!AtEnd()) rest += (rest.empty() ? "" : " ") + Word();
    return rest;
  }

  // Catches surplus operands, misspelt options and options out of order, which would otherwise be
  // ignored silently.
  void End() const {
    if (!AtEnd()) Refuse("unexpected '" + words_[next_] + "'");
  }

 private:
  int number_;
  std::vector<std::string> words_;
  std::size_t next_ = 0;
};

// Every option may be left out, but the order is fixed: an "origin" after "radius" is not taken
// and End refuses it. Only "key" may repeat.
PointEntity ParseEntity(Line& line) {
  PointEntity entity;
  entity.classname = line.Word();
  if (line.Option("origin")) entity.origin = line.Point();
  if (line.Option("radius")) entity.radius = line.Number();
  if (line.Option("colour")) entity.colour = line.Point();
  if (line.Option("flags")) entity.flags = line.Integer();
  while (line.Option("key")) {
    // Read into a variable first, because the order in which call arguments are evaluated is not
    // fixed and key and value could swap.
    const std::string key = line.Word();
    entity.keys.emplace_back(key, line.Word());
  }
  return entity;
}

}  // namespace

MapDescription ParseDescription(const std::string& text) {
  MapDescription map;
  std::istringstream lines(text);
  int number = 0;
  for (std::string raw; std::getline(lines, raw);) {
    // Blank and comment lines count too, so the number in a message is the line of the text.
    number++;
    const std::size_t comment = raw.find('#');
    // A '#' starts a comment wherever it stands, even inside a word, so no value can contain one.
    if (comment != std::string::npos) raw.erase(comment);
    Line line(number, raw);
    if (line.Empty()) continue;

    const std::string statement = line.Word();
    if (statement == "version") {
      map.version = line.Integer();
    } else if (statement == "walls") {
      map.wallThickness = line.Number();
    } else if (statement == "room") {
      Room room{line.BoxValue(), 0};
      if (line.Option("area")) room.area = line.Integer();
      room.shader = line.ShaderOption();
      if (line.Option("ceiling")) room.ceilingShader = line.Word();
      // With no option taken, the next word is where "area" could stand, so the message names it
      // instead of the general one from End.
      if (!line.AtEnd() && room.shader.empty() && room.ceilingShader.empty()) {
        line.Refuse("expected 'area'");
      }
      map.rooms.push_back(room);
    } else if (statement == "door") {
      const Box box = line.BoxValue();
      map.doors.push_back({box, line.ShaderOption()});
    } else if (statement == "fog") {
      Fog fog;
      // A global fog has no box, so its next word is already the shader option.
      fog.global = line.Option("global");
      if (!fog.global) fog.box = line.BoxValue();
      fog.shader = line.ShaderOption();
      if (line.Option("side")) fog.visibleSide = line.Integer();
      map.fogs.push_back(fog);
    } else if (statement == "patch") {
      Patch patch;
      patch.width = line.Integer();
      patch.height = line.Integer();
      // Points are read until "shader" or the end of the line. ShaderOption leaves the cursor
      // alone when the word is another one, so Point starts at that word.
      while (!line.AtEnd() && patch.shader.empty()) {
        patch.shader = line.ShaderOption();
        if (patch.shader.empty()) patch.points.push_back(line.Point());
      }
      map.patches.push_back(patch);
    } else if (statement == "soup") {
      TriangleSoup soup;
      while (!line.AtEnd() && soup.shader.empty()) {
        soup.shader = line.ShaderOption();
        if (!soup.shader.empty()) break;
        // The index is taken before the vertex is added, so it names that vertex. The indexes run
        // 0, 1, 2 and so on, and triangles share no vertices.
        soup.indexes.push_back(static_cast<int>(soup.vertices.size()));
        soup.vertices.push_back(line.Point());
      }
      // Seven points, for example, would leave a third triangle with a single corner.
      if (soup.vertices.size() % 3 != 0) line.Refuse("a soup needs three points per triangle");
      map.soups.push_back(soup);
    } else if (statement == "face") {
      Face face{{line.Point(), line.Point(), line.Point(), line.Point()}, {}};
      face.shader = line.ShaderOption();
      map.faces.push_back(face);
    } else if (statement == "flare") {
      Flare flare{line.Point()};
      if (line.Option("normal")) flare.normal = line.Point();
      if (line.Option("colour")) flare.colour = line.Point();
      flare.shader = line.ShaderOption();
      map.flares.push_back(flare);
    } else if (statement == "light") {
      Light light{line.Point()};
      // Radius and colour follow by position and are required here, unlike the named options of an
      // entity.
      light.radius = line.Number();
      light.colour = line.Point();
      map.lights.push_back(light);
    } else if (statement == "solid") {
      const Box box = line.BoxValue();
      map.solids.push_back({box, line.ShaderOption()});
    } else if (statement == "entity") {
      map.entities.push_back(ParseEntity(line));
    } else if (statement == "ambient") {
      map.ambient = line.Point();
    } else if (statement == "gridpoint") {
      GridPoint point;
      // The loop takes one byte for each element of the point. Too few words are refused by Word,
      // too many by End.
      for (std::uint8_t& b : point) b = line.ByteValue();
      map.gridPoints.push_back(point);
    } else if (statement == "lightmaps") {
      const std::string where = line.Word();
      if (where == "internal") {
        map.lightmapFiles = LightmapFiles::Internal;
      } else if (where == "tga") {
        map.lightmapFiles = LightmapFiles::Tga;
      } else if (where == "rgbe") {
        map.lightmapFiles = LightmapFiles::Rgbe;
      } else {
        line.Refuse("lightmaps are 'internal', 'tga' or 'rgbe'");
      }
      // Set on each "lightmaps" statement, so a later one without "deluxe" turns it off again.
      map.deluxeMaps = line.Option("deluxe");
    } else if (statement == "worldspawn") {
      const std::string key = line.Word();
      // The value may have several words. Rest takes them all, which leaves nothing for End to
      // refuse.
      map.worldspawn.emplace_back(key, line.Rest());
    } else if (statement == "novis") {
      map.visibility = false;
    } else {
      line.Refuse("unknown statement '" + statement + "'");
    }
    // Runs after every statement, so a new branch gets the check for leftover words without asking
    // for it.
    line.End();
  }
  return map;
}

}  // namespace MapWriter
