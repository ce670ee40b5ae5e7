// The map between its description and its bytes: every record the lumps hold, in file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LumpBuffer.h"
#include "MapDescription.h"
#include "SpaceTree.h"

namespace MapWriter {

enum ShaderIndex { SHADER_WALL, SHADER_AREAPORTAL, SHADER_CURVE, SHADER_SOUP, SHADER_FOG };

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
};

struct Surface {
  int shader;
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

struct CompiledMap {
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
  std::vector<int> fogBrushes;
};

// Lumps other than the geometry.
std::string EntityText(const MapDescription& map, const CompiledMap& compiled);
std::string VisibilityLump(const MapDescription& map, const CompiledMap& compiled);
std::string LightmapsLump();
std::string LightGridLump(const MapDescription& map, const CompiledMap& compiled);

}  // namespace MapWriter
