#include "DescriptionText.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace MapWriter {
namespace {

class Line {
 public:
  Line(int number, const std::string& text) : number_(number) {
    std::istringstream words(text);
    for (std::string word; words >> word;) words_.push_back(word);
  }

  bool Empty() const { return words_.empty(); }
  bool AtEnd() const { return next_ == words_.size(); }
  std::size_t Remaining() const { return words_.size() - next_; }

  [[noreturn]] void Refuse(const std::string& what) const {
    throw DescriptionError("line " + std::to_string(number_) + ": " + what);
  }

  std::string Word() {
    if (AtEnd()) Refuse("the statement ends too soon");
    return words_[next_++];
  }

  float Number() {
    const std::string word = Word();
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE)
      Refuse("'" + word + "' is not a number");
    return value;
  }

  int Integer() {
    const float value = Number();
    const int integer = static_cast<int>(value);
    if (static_cast<float>(integer) != value) Refuse("expected a whole number");
    return integer;
  }

  Vec3 Point() { return {Number(), Number(), Number()}; }
  Box BoxValue() { return {Point(), Point()}; }

  // The words after the current one, joined by single blanks.
  std::string Rest() {
    std::string rest;
    while (!AtEnd()) rest += (rest.empty() ? "" : " ") + Word();
    return rest;
  }

  void End() const {
    if (!AtEnd()) Refuse("unexpected '" + words_[next_] + "'");
  }

 private:
  int number_;
  std::vector<std::string> words_;
  std::size_t next_ = 0;
};

}  // namespace

MapDescription ParseDescription(const std::string& text) {
  MapDescription map;
  std::istringstream lines(text);
  int number = 0;
  for (std::string raw; std::getline(lines, raw);) {
    number++;
    const std::size_t comment = raw.find('#');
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
      if (!line.AtEnd()) {
        if (line.Word() != "area") line.Refuse("expected 'area'");
        room.area = line.Integer();
      }
      map.rooms.push_back(room);
    } else if (statement == "door") {
      map.doors.push_back({line.BoxValue()});
    } else if (statement == "fog") {
      map.fogs.push_back({line.BoxValue()});
    } else if (statement == "patch") {
      Patch patch;
      patch.width = line.Integer();
      patch.height = line.Integer();
      while (!line.AtEnd()) patch.points.push_back(line.Point());
      map.patches.push_back(patch);
    } else if (statement == "soup") {
      TriangleSoup soup;
      if (line.Remaining() % 9 != 0) line.Refuse("a soup needs three points per triangle");
      while (!line.AtEnd()) {
        soup.indexes.push_back(static_cast<int>(soup.vertices.size()));
        soup.vertices.push_back(line.Point());
      }
      map.soups.push_back(soup);
    } else if (statement == "worldspawn") {
      const std::string key = line.Word();
      map.worldspawn.emplace_back(key, line.Rest());
    } else if (statement == "novis") {
      map.visibility = false;
    } else {
      line.Refuse("unknown statement '" + statement + "'");
    }
    line.End();
  }
  return map;
}

}  // namespace MapWriter
