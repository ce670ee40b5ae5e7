// A map described by its empty spaces: box rooms (each in an area), doors between two rooms whose
// area portal the game opens and closes, curved patches, triangle soups, single faces, flares and
// fog volumes, lit by point lights and an ambient colour. The writer turns it into a BSP file with
// every lump the collision model and the world renderer read, and the lightmap files beside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// Shader names: empty takes the writer's own name for that kind of surface.

// Empty space in one area; rooms never overlap. The shader is that of its six faces.
struct Room {
  Box box;
  int area = 0;
  std::string shader = {};
  std::string ceilingShader = {};  // the top face's, when not the walls' (an open sky)
};

// An opening that touches exactly two rooms, closed by an area portal brush and by a door
// submodel ("func_door") that fills it.
struct Door {
  Box box;
  std::string shader = {};
};

// A quadratic patch: width x height control points (odd sizes), row after row. Patches of one
// level-of-detail group (0 or more) subdivide alike, so the renderer closes the cracks between
// those that share an edge; -1 is a group of its own.
struct Patch {
  int width = 3;
  int height = 3;
  std::vector<Vec3> points;
  std::string shader = {};
  int lodGroup = -1;
};

struct TriangleSoup {
  std::vector<Vec3> vertices;
  std::vector<int> indexes;  // three per triangle
  std::string shader = {};
};

// The surfaces inside the box get its fog number; visibleSide is one of the box's sides (0..5:
// -x, +x, -y, +y, -z, +z) or -1. A global fog fills the whole world: it has no brush, its box is
// not used and no surface takes its number.
struct Fog {
  Box box;
  std::string shader = {};
  int visibleSide = -1;
  bool global = false;
};

// A solid box inside one room (a pillar): solid to the collision model, drawn by its six faces
// facing out, with the shader given.
struct Solid {
  Box box;
  std::string shader = {};
};

// A point entity: its classname, the keys of real-time lights when given, then any other keys in
// order. Written as "origin", "radius", "_color" and "spawnflags".
struct PointEntity {
  std::string classname;
  std::optional<Vec3> origin;
  std::optional<float> radius;
  std::optional<Vec3> colour;
  std::optional<int> flags;
  std::vector<std::pair<std::string, std::string>> keys;
};

// One planar quad of the world (a window, a mirror, a sprite), corners in order around it.
struct Face {
  std::array<Vec3, 4> corners;
  std::string shader;
};

struct Flare {
  Vec3 origin;
  Vec3 normal = {0, 0, 1};
  Vec3 colour = {1, 1, 1};
  std::string shader = {};
};

// A point light (also written as a "light" entity): full colour at its origin, none at radius.
struct Light {
  Vec3 origin;
  float radius = 300;
  Vec3 colour = {1, 1, 1};
};

// One light grid record as the lump stores it: ambient RGB, directed RGB, latitude, longitude.
using GridPoint = std::array<std::uint8_t, 8>;

// Where the lightmaps go: the lump, or files "lm_NNNN.tga" (deluxe maps between the lightmaps)
// or "lm_NNNN.hdr" (deluxe maps as "lm_NNNN.tga") in the map's directory.
enum class LightmapFiles { Internal, Tga, Rgbe };

struct MapDescription {
  int version = 46;  // 46 or 47
  std::vector<Room> rooms;
  std::vector<Door> doors;
  std::vector<Patch> patches;
  std::vector<TriangleSoup> soups;
  std::vector<Fog> fogs;
  std::vector<Face> faces;
  std::vector<Flare> flares;
  std::vector<Solid> solids;
  std::vector<PointEntity> entities;
  // Lights or an ambient colour (or lightmap files or deluxe maps) light the map: lightmaps of
  // their own for its faces and patches, vertex colours and the grid. Without them every lit
  // surface shares two fixed gradient pages, vertices are white and the grid is one colour.
  std::vector<Light> lights;
  std::optional<Vec3> ambient;
  LightmapFiles lightmapFiles = LightmapFiles::Internal;
  bool deluxeMaps = false;
  // When not empty, the grid lump as given, whether it fits the world or not.
  std::vector<GridPoint> gridPoints;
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

struct WrittenMap {
  std::string bsp;
  // The external lightmap files, named within the map's directory ("maps/<name>/").
  std::vector<std::pair<std::string, std::string>> files;
};

// The bytes of the BSP file and its lightmap files. Each room and each door is a cluster of its
// own (rooms first); a cluster sees the clusters it touches and those that touch the same door.
WrittenMap WriteMap(const MapDescription& map);
// The BSP file alone.
std::string WriteBsp(const MapDescription& map);

}  // namespace MapWriter
