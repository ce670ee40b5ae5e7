// The map between its description and its bytes: every record the lumps hold, in file order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "LumpBuffer.h"
#include "MapDescription.h"
#include "SpaceTree.h"

namespace MapWriter {

enum ShaderIndex { SHADER_WALL, SHADER_AREAPORTAL, SHADER_CURVE, SHADER_SOUP, SHADER_FOG };

struct ShaderRecord {
  std::string name;
  std::int32_t surfaceFlags;
  std::int32_t contents;
};

struct Plane {
  Vec3 normal;
  float dist;
};

struct Brush {
  Box box;
  int shader;
  int firstSide;  // six sides: -x, +x, -y, +y, -z, +z
};

struct Vertex {
  Vec3 xyz;
  float st[2];
  float lightmap[2];
  Vec3 normal;
  std::uint8_t colour[4] = {255, 255, 255, 255};
  float across = 0, down = 0;  // where on its surface's lightmap quad, 0..1
};

struct Surface {
  int shader;
  int fogNum = -1;
  int type;
  int firstVert;
  int numVerts;
  int firstIndex;
  int numIndexes;
  int lightmapNum;
  Vec3 lightmapVecs[3];
  int patchWidth;
  int patchHeight;
  Box bounds;
  // Lit maps: the quad the lightmap spans (corners in order) and its rectangle on the page.
  std::array<Vec3, 4> lightCorners;
  int lightmapRect[4];
};

struct Leaf {
  Box box;
  int cluster;
  int area;
  int firstSurface;
  int numSurfaces;
  int firstBrush;
  int numBrushes;
};

struct Model {
  Box box;
  int firstSurface;
  int numSurfaces;
  int firstBrush;
  int numBrushes;
};

// A 128 x 128 RGB page of lightmap texels, and the directions to the strongest light beside it.
struct LightmapPage {
  std::vector<float> light;  // RGB in 0..1, may pass 1
  std::vector<std::uint8_t> deluxe;
};

struct CompiledMap {
  std::vector<ShaderRecord> shaders;
  std::vector<Box> spaces;  // rooms, then doors: one cluster each
  std::vector<int> spaceAreas;
  Box world;
  SpaceTree tree;
  std::vector<int> nodePlanes;
  std::vector<Plane> planes;  // pairs: 2k faces +axis, 2k + 1 the same plane facing -axis
  std::vector<Brush> brushes;
  std::vector<int> brushSidePlanes;
  std::vector<Vertex> vertices;
  std::vector<std::int32_t> indexes;
  std::vector<Surface> surfaces;
  std::vector<Leaf> leaves;
  std::vector<std::int32_t> leafSurfaces;
  std::vector<std::int32_t> leafBrushes;
  std::vector<Model> models;
  std::vector<int> fogBrushes;  // -1 for a global fog
  std::vector<int> fogShaders;
  std::vector<LightmapPage> lightmapPages;  // lit maps only
};

// Lumps other than the geometry.
std::string EntityText(const MapDescription& map, const CompiledMap& compiled);
std::string VisibilityLump(const MapDescription& map, const CompiledMap& compiled);
std::string LightmapsLump(const MapDescription& map, const CompiledMap& compiled);
std::string LightGridLump(const MapDescription& map, const CompiledMap& compiled);

// Lit maps: lightmap rectangles, texels and vertex colours from the lights and the ambient.
bool IsLit(const MapDescription& map);
void LightSurfaces(const MapDescription& map, CompiledMap& compiled);
// The light at a point (RGB in 0..1, may pass 1), facing normal unless it is null.
Vec3 LightAt(const MapDescription& map, const Vec3& point, const Vec3* normal);
// How much of the light reaches the point: 1 at its origin, 0 at and past its radius.
float LightReach(const Light& light, const Vec3& point);
// The light that reaches the point brightest, with the direction towards it; null for none.
const Light* StrongestLight(const MapDescription& map, const Vec3& point, Vec3& direction);
// The external lightmap files of a lit map.
std::vector<std::pair<std::string, std::string>> LightmapFiles(const MapDescription& map,
                                                               const CompiledMap& compiled);

}  // namespace MapWriter
