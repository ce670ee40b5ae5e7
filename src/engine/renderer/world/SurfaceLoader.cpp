/*
 * Builds the world's surface array from the map's lumps. R_LoadSurfaces counts the records,
 * allocates the array and has a SurfaceReader convert them one by one; each record ends up with a
 * shader, a fog and lightmap number, and a data pointer to a hunk record whose leading surfaceType
 * tells what it is. Ranges, indexes and sizes taken from the file are checked before they are used
 * to read or allocate, and a bad one throws. Work that compares curved patches with each other,
 * stitching and then the sharing of level-of-detail errors, waits until every surface is loaded.
 */
#include "engine/renderer/world/SurfaceLoader.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bsp/MapError.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/images/pixels/LightingShift.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/GridStitching.h"
#include "engine/renderer/world/LoaderSupport.h"
#include "engine/renderer/world/PatchGrid.h"

namespace {

Log::Logger surfaceLog("renderer.world");

// One record shared by all surfaces that are not to be drawn: their data points here, so reading
// *data still gives a valid type instead of needing a null test.
surfaceType_t skipSurface = SF_SKIP;

// Holds the lumps and their record counts while surfaces are converted. The references to the
// world and settings must outlive it, and world.surfaces must be allocated before Load is called.
struct SurfaceReader {
  world_t& world;
  const WorldLoadSettings& settings;
  Bsp::LumpView surfaces, verts, indexes;
  int numVerts, numIndexes, numFogRecords;
  // Indexed directly by the surface type of the map format, for the closing log line.
  int counts[6] = {};

  shader_t* ShaderForShaderNum(int shaderNum) const {
    if (shaderNum < 0 || shaderNum >= world.numShaders) {
      Bsp::Fail("ShaderForShaderNum: bad num %i", shaderNum);
    }
    // Without a lookup function surfaces load with a null shader; the number has still been
    // checked.
    if (settings.findShader == nullptr) return nullptr;
    const char* name = reinterpret_cast<const char*>(world.shaders + shaderNum * Bsp::kShaderSize);
    // The name field may fill its whole width without a terminator, so its length is bounded
    // before it becomes a string.
    return settings.findShader(std::string(name, strnlen(name, Bsp::kShaderNameLength)).c_str(), 2);
  }

  // Does not check shaderNum itself: Load calls ShaderForShaderNum with the same number first, and
  // that throws when it is out of range.
  bool NoDraw(int shaderNum) const {
    const std::uint8_t* record = world.shaders + shaderNum * Bsp::kShaderSize;
    return (Bsp::ReadInt(record + Bsp::kShaderSurfaceFlags) & Bsp::SURF_NODRAW) != 0;
  }

  // The surface's vertex and index ranges must lie inside their lumps.
  void CheckRange(int i, const char* what, std::int32_t first, std::int32_t count,
                  int total) const {
    // The sum is taken in 64 bits because first 2147483647 with count 1 would overflow an int. An
    // empty range may start right at the end of the lump.
    if (first < 0 || count < 0 || std::int64_t(first) + count > total) {
      Bsp::Fail("LoadMap: surface %d has %s %d to %lld of %d", i, what, first,
                static_cast<long long>(std::int64_t(first) + count), total);
    }
  }

  void ReadVert(int index, srfVert_t& vert) const {
    const std::uint8_t* record = verts.Record(index, Bsp::kDrawVertSize);
    for (int k = 0; k < 3; ++k) vert.xyz[k] = Bsp::ReadFloat(record + 4 * k);
    for (int k = 0; k < 2; ++k) vert.st[k] = Bsp::ReadFloat(record + Bsp::kDrawVertSt + 4 * k);
    for (int k = 0; k < 2; ++k) {
      vert.lightmap[k] = Bsp::ReadFloat(record + Bsp::kDrawVertLightmap + 4 * k);
    }
    for (int k = 0; k < 3; ++k) {
      vert.normal[k] = Bsp::ReadFloat(record + Bsp::kDrawVertNormal + 4 * k);
    }
    std::memcpy(vert.color, record + Bsp::kDrawVertColor, 4);
    if (rendererGlobals.overbrightClamping) {
      R_ColorShiftLightingBytes(vert.color, rendererGlobals.mapOverBrightBits);
    }
  }

  // Faces, soups and foliage: vertices, triangles, re-centred texture coordinates and tangents.
  srfTriangles_t* Triangles(int i, const std::uint8_t* record, surfaceType_t type) {
    const std::int32_t firstVert = Bsp::ReadInt(record + Bsp::kSurfaceFirstVert);
    const std::int32_t count = Bsp::ReadInt(record + Bsp::kSurfaceNumVerts);
    const std::int32_t firstIndex = Bsp::ReadInt(record + Bsp::kSurfaceFirstIndex);
    const std::int32_t indexCount = Bsp::ReadInt(record + Bsp::kSurfaceNumIndexes);
    // Both checks come before the allocations and reads below, which use these counts as they are.
    CheckRange(i, "vertices", firstVert, count, numVerts);
    CheckRange(i, "indexes", firstIndex, indexCount, numIndexes);

    auto* surface = HunkArray<srfTriangles_t>(1);
    surface->surfaceType = type;
    surface->numVerts = count;
    surface->verts = HunkArray<srfVert_t>(count);
    // Indexes left over after the last full triangle are dropped: 7 indexes make 2 triangles.
    surface->numTriangles = indexCount / 3;
    surface->triangles = static_cast<std::int32_t(*)[3]>(
        Hunk_Alloc(int(std::int64_t(surface->numTriangles) * 3 * sizeof(std::int32_t))));
    for (int k = 0; k < 3; ++k) {
      // The bounds start inside out so that the first point replaces both corners. With no points
      // they stay that way.
      surface->bounds[0][k] = 99999;
      surface->bounds[1][k] = -99999;
    }
    for (int v = 0; v < count; ++v) ReadVert(firstVert + v, surface->verts[v]);
    for (int t = 0; t < surface->numTriangles; ++t) {
      for (int k = 0; k < 3; ++k) {
        const std::int32_t index = Bsp::ReadInt(indexes.Record(firstIndex + 3 * t + k, 4));
        // Indexes count from the surface's own first vertex, so the limit is count, not the size
        // of the lump. Everything below, and the code that later fills the world buffers, uses
        // them without another check.
        if (index < 0 || index >= count) Bsp::Fail("Bad index in face surface");
        surface->triangles[t][k] = index;
      }
    }
    // Faces grow their bounds by every vertex, soups by the vertices of their triangles.
    const auto grow = [&](const srfVert_t& vert) {
      for (int k = 0; k < 3; ++k) {
        surface->bounds[0][k] = std::min(surface->bounds[0][k], vert.xyz[k]);
        surface->bounds[1][k] = std::max(surface->bounds[1][k], vert.xyz[k]);
      }
    };
    if (type == SF_FACE) {
      for (int v = 0; v < count; ++v) grow(surface->verts[v]);
    } else {
      for (int t = 0; t < surface->numTriangles; ++t) {
        for (int k = 0; k < 3; ++k) grow(surface->verts[surface->triangles[t][k]]);
      }
    }
    // The corners of a triangle always end in the same group and move by the same offset, so the
    // coordinate differences that the tangents come from are kept.
    RecentreTexCoords(*surface);
    for (int t = 0; t < surface->numTriangles; ++t) {
      srfVert_t* v[3];
      for (int k = 0; k < 3; ++k) v[k] = &surface->verts[surface->triangles[t][k]];
      vec3_t tangent, binormal;
      R_CalcTangents(tangent, binormal, v[0]->xyz, v[1]->xyz, v[2]->xyz, v[0]->st, v[1]->st,
                     v[2]->st);
      // Each corner combines the triangle's tangent and binormal with its own normal. A vertex
      // used by several triangles is passed once for each, with no averaging here.
      for (srfVert_t* vert : v) R_TBNToQTangents(tangent, binormal, vert->normal, vert->qtangent);
    }
    BoundsToSphere(surface->bounds, surface->origin, surface->radius);
    if (type == SF_FACE) {
      for (int k = 0; k < 3; ++k) {
        // The third of the record's three lightmap vectors, 24 bytes in, is the face normal.
        surface->plane.normal[k] = Bsp::ReadFloat(record + Bsp::kSurfaceLightmapVecs + 24 + 4 * k);
      }
      // The distance is taken from the first vertex, since the record's normal is all that is read
      // of the plane. A face without vertices gets 0 rather than a read past its empty array.
      surface->plane.dist =
          count > 0 ? DotProduct(surface->plane.normal, surface->verts[0].xyz) : 0;
      SetWorldPlaneType(surface->plane);
    }
    return surface;
  }

  // Texture coordinates of each group of triangles sharing vertices move by whole repeats to
  // near zero: the world vertex buffer keeps them as half floats.
  static void RecentreTexCoords(srfTriangles_t& surface) {
    struct Group {
      float minS, minT, maxS, maxT;
      int group;
    };
    // Every vertex starts as a group of its own, numbered by its index, with its own coordinates
    // as the range.
    std::vector<Group> groups(surface.numVerts);
    for (int v = 0; v < surface.numVerts; ++v) {
      const vec2_t& st = surface.verts[v].st;
      groups[v] = {st[0], st[1], st[0], st[1], v};
    }
    // Spreads the lowest group number through triangles that touch until a pass changes nothing.
    // With triangles (2,3,4) and (0,1,2), the first pass puts 3 and 4 in group 2, then 1 and 2 in
    // group 0; the second pass moves 3 and 4 to group 0; the third finds nothing to do. Numbers
    // only go down, so the loop ends.
    for (bool changed = true; changed;) {
      changed = false;
      for (int t = 0; t < surface.numTriangles; ++t) {
        const int* tri = surface.triangles[t];
        const int g = std::min({groups[tri[0]].group, groups[tri[1]].group, groups[tri[2]].group});
        for (int k = 0; k < 3; ++k) {
          Group& member = groups[tri[k]];
          if (member.group == g) continue;
          member.group = g;
          // A vertex brings its range along each time it changes group, so the final head covers
          // every member even when members passed through other groups first.
          Group& head = groups[g];
          head.minS = std::min(head.minS, member.minS);
          head.minT = std::min(head.minT, member.minT);
          head.maxS = std::max(head.maxS, member.maxS);
          head.maxT = std::max(head.maxT, member.maxT);
          changed = true;
        }
      }
    }
    std::vector<float> offset(2 * std::size_t(surface.numVerts));
    for (int v = 0; v < surface.numVerts; ++v) {
      // Only the head, the vertex whose index is the group number, holds the full range; the
      // others look its offset up below.
      if (groups[v].group != v) continue;
      // Centres the range on 0.5: coordinates from 5 to 6 give (5 + 6 - 1) / 2 = 5 and become 0 to
      // 1. The rounding keeps the shift a whole number, so a repeating texture looks the same.
      offset[2 * v] = std::rint((groups[v].minS + groups[v].maxS - 1) * 0.5f);
      offset[2 * v + 1] = std::rint((groups[v].minT + groups[v].maxT - 1) * 0.5f);
    }
    for (int v = 0; v < surface.numVerts; ++v) {
      surface.verts[v].st[0] -= offset[2 * groups[v].group];
      surface.verts[v].st[1] -= offset[2 * groups[v].group + 1];
    }
  }

  // Loads the control points into the one array that R_BuildPatchGrid reads, so a patch must be
  // filled and built before the next one is read.
  srfGrid_t* Patch(int i, const std::uint8_t* record) const {
    const std::int32_t width = Bsp::ReadInt(record + Bsp::kSurfacePatchWidth);
    const std::int32_t height = Bsp::ReadInt(record + Bsp::kSurfacePatchHeight);
    const auto bad = [](std::int32_t size) {
      return size < 3 || size > kMaxPatchSize || size % 2 == 0;
    };
    // Quadratic curves share their end points, so each side has an odd number of points: 3 for one
    // curve, 5 for two. The check comes before width * height is formed, which keeps the product
    // small and within the control point array.
    if (bad(width) || bad(height)) Bsp::Fail("ParseMesh: bad size");
    const std::int32_t firstVert = Bsp::ReadInt(record + Bsp::kSurfaceFirstVert);
    CheckRange(i, "control points", firstVert, width * height, numVerts);
    srfVert_t* points = R_PatchControlPoints();
    float minS = 99999, minT = 99999, maxS = -99999, maxT = -99999;
    for (int v = 0; v < width * height; ++v) {
      ReadVert(firstVert + v, points[v]);
      minS = std::min(minS, points[v].st[0]);
      maxS = std::max(maxS, points[v].st[0]);
      minT = std::min(minT, points[v].st[1]);
      maxT = std::max(maxT, points[v].st[1]);
    }
    // Patches re-centre by the middle of their range, without the faces' half repeat.
    const float offsetS = std::rint((minS + maxS) * 0.5f);
    const float offsetT = std::rint((minT + maxT) * 0.5f);
    // The shift is applied to the control points, before subdivision, so the points derived from
    // them inherit it. A range of 4 to 6 moves by 5 and becomes -1 to 1.
    for (int v = 0; v < width * height; ++v) {
      points[v].st[0] -= offsetS;
      points[v].st[1] -= offsetT;
    }
    srfGrid_t* grid = R_BuildPatchGrid(width, height, settings.subdivisions);
    vec3_t bounds[2];
    // For a patch the first two lightmap vectors hold the corners of a box. The level-of-detail
    // sphere comes from that stored box, while origin and radius come from the bounds of the grid
    // just built.
    for (int k = 0; k < 3; ++k) {
      bounds[0][k] = Bsp::ReadFloat(record + Bsp::kSurfaceLightmapVecs + 4 * k);
      bounds[1][k] = Bsp::ReadFloat(record + Bsp::kSurfaceLightmapVecs + 12 + 4 * k);
    }
    BoundsToSphere(bounds, grid->lodOrigin, grid->lodRadius);
    BoundsToSphere(grid->bounds, grid->origin, grid->radius);
    return grid;
  }

  // A flare has no vertices; its fields reuse the record's lightmap ones: the origin, the first
  // vector as colour and the third as normal.
  srfFlare_t* Flare(const std::uint8_t* record) const {
    auto* flare = HunkArray<srfFlare_t>(1);
    flare->surfaceType = SF_FLARE;
    for (int k = 0; k < 3; ++k) {
      flare->origin[k] = Bsp::ReadFloat(record + Bsp::kSurfaceLightmapOrigin + 4 * k);
      flare->color[k] = Bsp::ReadFloat(record + Bsp::kSurfaceLightmapVecs + 4 * k);
      flare->normal[k] = Bsp::ReadFloat(record + Bsp::kSurfaceLightmapVecs + 24 + 4 * k);
    }
    return flare;
  }

  void Load(int i) {
    const std::uint8_t* record = surfaces.Record(i, Bsp::kSurfaceSize);
    bspSurface_t& out = world.surfaces[i];
    const std::int32_t type = Bsp::ReadInt(record + Bsp::kSurfaceType);
    const std::int32_t fogNum = Bsp::ReadInt(record + Bsp::kSurfaceFogNum);
    if (fogNum < -1 || fogNum >= numFogRecords) {
      Bsp::Fail("LoadMap: surface %d has fog %d of %d", i, fogNum, numFogRecords);
    }
    const std::int32_t shaderNum = Bsp::ReadInt(record + Bsp::kSurfaceShaderNum);
    // Shifted by one so that -1, no fog, becomes 0 and fog record 0 becomes 1.
    out.fogIndex = std::int16_t(fogNum + 1);
    // Soups, foliage and flares keep this -1; only faces and patches read a lightmap number.
    out.lightmapNum = -1;
    out.portalNum = -1;
    out.viewCount = -1;
    if (type < Bsp::MST_PLANAR || type > Bsp::MST_FOLIAGE) Bsp::Fail("Bad surfaceType");
    out.shader = ShaderForShaderNum(shaderNum);
    // Must follow the type check, which keeps the index inside the array. Surfaces skipped below
    // are counted as well.
    counts[type]++;
    switch (type) {
      case Bsp::MST_PLANAR:
        out.lightmapNum = LightmapNum(record);
        // The pointer to surfaceType doubles as a pointer to the whole record: later code reads
        // the type through it and casts back, so surfaceType has to stay the first member.
        out.data = &Triangles(i, record, SF_FACE)->surfaceType;
        break;
      case Bsp::MST_PATCH:
        out.lightmapNum = LightmapNum(record);
        // A patch that is not drawn is never subdivided and takes no hunk space. Planar faces have
        // no such test and are always built.
        out.data = NoDraw(shaderNum) ? &skipSurface : &Patch(i, record)->surfaceType;
        break;
      case Bsp::MST_TRIANGLE_SOUP:
      case Bsp::MST_FOLIAGE:
        out.data =
            NoDraw(shaderNum) ? &skipSurface : &Triangles(i, record, SF_TRIANGLES)->surfaceType;
        break;
      case Bsp::MST_FLARE:
        out.data = &Flare(record)->surfaceType;
        break;
    }
  }

  // Deluxe maps sit between the lightmaps, so a record's number counts both.
  static std::int16_t LightmapNum(const std::uint8_t* record) {
    if (!rendererGlobals.worldLightMapping && !rendererGlobals.worldDeluxeMapping) return -1;
    std::int32_t num = Bsp::ReadInt(record + Bsp::kSurfaceLightmapNum);
    // With deluxe maps in between, record number 4 is lightmap 2 and 6 is lightmap 3. 0 and
    // negative numbers stay as they are.
    if (rendererGlobals.worldDeluxeMapping && num > 1) num >>= 1;
    return std::int16_t(num);
  }
};

}  // namespace

void R_LoadSurfaces(world_t& world, const Bsp::BspFile& file, const WorldLoadSettings& settings,
                    int numFogRecords) {
  surfaceLog.Debug("...loading surfaces");
  const std::string funny = "LoadMap: funny lump size in " + std::string(world.name);
  world.numSurfaces = file.Count(Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, funny);
  SurfaceReader reader{world,
                       settings,
                       file.Lump(Bsp::LUMP_SURFACES),
                       file.Lump(Bsp::LUMP_DRAWVERTS),
                       file.Lump(Bsp::LUMP_DRAWINDEXES),
                       file.Count(Bsp::LUMP_DRAWVERTS, Bsp::kDrawVertSize, funny),
                       file.Count(Bsp::LUMP_DRAWINDEXES, Bsp::kDrawIndexSize, funny),
                       numFogRecords};
  world.surfaces = HunkArray<bspSurface_t>(world.numSurfaces);
  for (int i = 0; i < world.numSurfaces; ++i) reader.Load(i);
  if (settings.stitchCurves) {
    surfaceLog.Debug("...stitching LoD cracks");
    // The stitching itself runs as an argument of this log call, so removing the message would
    // remove the work.
    surfaceLog.Debug("stitched %d LoD cracks",
                     R_StitchAllPatches(world.surfaces, world.numSurfaces));
  }
  // Each grid not yet marked passes its errors on to the grids after it. Earlier grids need no
  // second look, because they had their own turn, and the marked ones are skipped.
  for (int i = 0; i < world.numSurfaces; ++i) {
    if (*world.surfaces[i].data != SF_GRID) continue;
    auto& grid = *reinterpret_cast<srfGrid_t*>(world.surfaces[i].data);
    if (grid.lodFixed != 0) continue;
    grid.lodFixed = 2;
    R_ShareEdgeLodErrors(world.surfaces, world.numSurfaces, i + 1, grid);
  }
  surfaceLog.Debug("...loaded %d faces, %i meshes, %i trisurfs, %i flares %i foliages",
                   reader.counts[Bsp::MST_PLANAR], reader.counts[Bsp::MST_PATCH],
                   reader.counts[Bsp::MST_TRIANGLE_SOUP], reader.counts[Bsp::MST_FLARE],
                   reader.counts[Bsp::MST_FOLIAGE]);
}
