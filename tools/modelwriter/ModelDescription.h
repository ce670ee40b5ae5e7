// A vertex-animated model: surfaces whose vertices hold one position per frame, tags placed once
// per frame, and for tests the header and surface fields to overwrite once the file is laid out.
// The writer turns it into an MD3 file.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ModelWriter {

using Vec3 = std::array<float, 3>;

struct Vertex {
  float s = 0;
  float t = 0;
  std::vector<Vec3> positions;  // one per frame
};

struct Surface {
  std::string name;
  std::string shader;
  std::vector<Vertex> vertices;
  std::vector<std::array<int, 3>> triangles;
};

struct Placement {
  Vec3 origin{};
  std::array<Vec3, 3> axis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

struct Tag {
  std::string name;
  std::vector<Placement> frames;  // one per frame
};

// A header field (surface < 0) or a field of one surface's header, by its name in the format
// ("numFrames", "ofsEnd", ...), set to a value after the file is laid out.
struct Override {
  int surface = -1;
  std::string field;
  int value = 0;
};

struct ModelDescription {
  std::string name;
  int frames = 1;
  std::vector<Tag> tags;
  std::vector<Surface> surfaces;
  std::vector<Override> overrides;
  std::optional<std::size_t> truncate;  // the file cut to this many bytes
  bool checkIndexes = true;             // false lets triangles name vertices that do not exist
};

class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names may have 64 characters, the 64th taking the place of the terminator. Throws
// DescriptionError for a description that cannot be written.
std::string WriteMd3(const ModelDescription& model);

// The normal word of a unit vector: latitude in the high byte, longitude in the low one.
int EncodeNormal(const Vec3& normal);

}  // namespace ModelWriter
