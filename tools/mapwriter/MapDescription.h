// A map described by its empty spaces: box rooms (each in an area), doors between two rooms whose
// area portal the game opens and closes, curved patches, triangle soups and fog volumes. The
// writer turns it into a BSP file with every lump the collision model and the world renderer read.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace MapWriter {

using Vec3 = std::array<float, 3>;

struct Box {
  Vec3 mins;
  Vec3 maxs;
};

// Empty space in one area; rooms never overlap.
struct Room {
  Box box;
  int area = 0;
};

// An opening that touches exactly two rooms, closed by an area portal brush and by a door
// submodel ("func_door") that fills it.
struct Door {
  Box box;
};

// A quadratic patch: width x height control points (odd sizes), row after row.
struct Patch {
  int width = 3;
  int height = 3;
  std::vector<Vec3> points;
};

struct TriangleSoup {
  std::vector<Vec3> vertices;
  std::vector<int> indexes;  // three per triangle
};

struct Fog {
  Box box;
};

struct MapDescription {
  int version = 46;  // 46 or 47
  std::vector<Room> rooms;
  std::vector<Door> doors;
  std::vector<Patch> patches;
  std::vector<TriangleSoup> soups;
  std::vector<Fog> fogs;
  // Keys added to the worldspawn entity after its classname.
  std::vector<std::pair<std::string, std::string>> worldspawn;
  // Without it the map has no visibility lump: every cluster sees every other.
  bool visibility = true;
  // The solid that encloses the rooms reaches this far past them.
  float wallThickness = 16;
};

// A description the writer cannot build: overlapping rooms, a door that does not join two rooms,
// a patch of the wrong size and the like.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the BSP file. Each room and each door is a cluster of its own (rooms first); a
// cluster sees the clusters it touches and those that touch the same door.
std::string WriteBsp(const MapDescription& map);

}  // namespace MapWriter
