// The BSP map file: a 144-byte header of a version and 17 lump entries, then the lumps. Every
// number is little-endian; records are fixed-size and are decoded field by field, never cast.
// The map writer (tools/mapwriter) writes the same layout from these constants.
#pragma once

#include <cstdint>

namespace Bsp {

constexpr int kVersionT3 = 46;
constexpr int kVersionRV = 47;

enum Lump : int {
  LUMP_ENTITIES = 0,
  LUMP_SHADERS = 1,
  LUMP_PLANES = 2,
  LUMP_NODES = 3,
  LUMP_LEAFS = 4,
  LUMP_LEAFSURFACES = 5,
  LUMP_LEAFBRUSHES = 6,
  LUMP_MODELS = 7,
  LUMP_BRUSHES = 8,
  LUMP_BRUSHSIDES = 9,
  LUMP_DRAWVERTS = 10,
  LUMP_DRAWINDEXES = 11,
  LUMP_FOGS = 12,
  LUMP_SURFACES = 13,
  LUMP_LIGHTMAPS = 14,
  LUMP_LIGHTGRID = 15,
  LUMP_VISIBILITY = 16,
  kNumLumps = 17,
};

// ident, version, then {offset, length} per lump.
constexpr int kHeaderSize = 8 + kNumLumps * 8;
static_assert(kHeaderSize == 144);

// Record sizes in bytes, and the offsets of the fields inside them.
constexpr int kShaderSize = 72;
constexpr int kShaderNameLength = 64;
constexpr int kShaderSurfaceFlags = 64;
constexpr int kShaderContentFlags = 68;

constexpr int kPlaneSize = 16;  // normal[3], dist
constexpr int kNodeSize = 36;   // planeNum, children[2], mins[3], maxs[3] (ints)
constexpr int kLeafSize = 48;   // cluster, area, mins[3], maxs[3], then the four ranges below
constexpr int kLeafFirstSurface = 32;
constexpr int kLeafNumSurfaces = 36;
constexpr int kLeafFirstBrush = 40;
constexpr int kLeafNumBrushes = 44;
constexpr int kLeafSurfaceSize = 4;
constexpr int kLeafBrushSize = 4;
constexpr int kModelSize =
    40;  // mins[3], maxs[3], firstSurface, numSurfaces, firstBrush, numBrushes
constexpr int kBrushSize = 12;     // firstSide, numSides, shaderNum
constexpr int kBrushSideSize = 8;  // planeNum, shaderNum

// xyz[3], st[2], lightmap[2], normal[3] (floats), colour[4] (bytes).
constexpr int kDrawVertSize = 44;
constexpr int kDrawVertSt = 12;
constexpr int kDrawVertLightmap = 20;
constexpr int kDrawVertNormal = 28;
constexpr int kDrawVertColor = 40;
constexpr int kDrawIndexSize = 4;

constexpr int kFogSize = 72;  // shader name[64], brushNum, visibleSide

constexpr int kSurfaceSize = 104;
constexpr int kSurfaceShaderNum = 0;
constexpr int kSurfaceFogNum = 4;
constexpr int kSurfaceType = 8;
constexpr int kSurfaceFirstVert = 12;
constexpr int kSurfaceNumVerts = 16;
constexpr int kSurfaceFirstIndex = 20;
constexpr int kSurfaceNumIndexes = 24;
constexpr int kSurfaceLightmapNum = 28;
constexpr int kSurfaceLightmapX = 32;  // then lightmapY, lightmapWidth, lightmapHeight
constexpr int kSurfaceLightmapOrigin = 48;
constexpr int kSurfaceLightmapVecs = 60;  // three vectors
constexpr int kSurfacePatchWidth = 96;
constexpr int kSurfacePatchHeight = 100;

enum SurfaceType : int {
  MST_BAD = 0,
  MST_PLANAR = 1,
  MST_PATCH = 2,
  MST_TRIANGLE_SOUP = 3,
  MST_FLARE = 4,
  MST_FOLIAGE = 5,
};

// A lightmap is 128 x 128 RGB texels.
constexpr int kLightmapSide = 128;
constexpr int kLightmapSize = kLightmapSide * kLightmapSide * 3;

// ambient[3], directed[3], latitude, longitude.
constexpr int kLightGridPointSize = 8;

// numClusters, clusterBytes, then one row of clusterBytes per cluster.
constexpr int kVisHeaderSize = 8;

// Content and surface flags the engine's maps use.
constexpr std::int32_t CONTENTS_SOLID = 0x1;
constexpr std::int32_t CONTENTS_FOG = 0x40;
constexpr std::int32_t CONTENTS_AREAPORTAL = 0x8000;
constexpr std::int32_t CONTENTS_PLAYERCLIP = 0x10000;
constexpr std::int32_t CONTENTS_BODY = 0x2000000;
constexpr std::int32_t SURF_NODRAW = 0x80;

}  // namespace Bsp
