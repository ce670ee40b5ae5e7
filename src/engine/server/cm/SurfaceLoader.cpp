// The collision surfaces of a map: patches always, triangle soups when the map asks for them.
#include <cstdint>

#include "engine/bsp/BspFile.h"
#include "engine/bsp/MapError.h"
#include "engine/server/cm/CMSettings.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/MapLoader.h"
#include "engine/server/cm/PatchCollide.h"

namespace CM {
namespace {

constexpr const char* kFunnySurfaces = "CMod_LoadSurfaces: funny lump size";

// Scratch for the surface being built.
vec3_t points[kMaxTriSoupVerts];
// Patches and soups share the points array, so it must be able to hold the larger of the two.
static_assert(kMaxTriSoupVerts >= kMaxPatchVerts);
int indexes[kMaxTriSoupIndexes];

// Vertex and index lumps with their record counts, looked up once and passed to every surface.
// Patches use only the vertices.
struct SurfaceLumps {
  Bsp::LumpView verts;
  int numVerts;
  Bsp::LumpView indexes;
  int numIndexes;
};

// Fills points from index 0 whatever firstVert is. The caller must already have checked the range
// against the lump and count against the array size; a count of 0 copies nothing.
void CopyPositions(const SurfaceLumps& lumps, int firstVert, int count) {
  for (int i = 0; i < count; i++) {
    const std::uint8_t* vert = lumps.verts.Record(firstVert + i, Bsp::kDrawVertSize);
    for (int j = 0; j < 3; j++) points[i][j] = Bsp::ReadFloat(vert + 4 * j);
  }
}

// Relies on the shaders already being in cm, as the number is checked against cm.numShaders before
// it is used as an index.
const dshader_t& SurfaceShader(const Bsp::BspFile& file, int surface, int shaderNum) {
  if (shaderNum < 0 || shaderNum >= cm.numShaders) {
    Bsp::Fail("CM_LoadMap: surface %d of %s uses shader %d of %d", surface, file.Path(), shaderNum,
              cm.numShaders);
  }
  return cm.shaders[shaderNum];
}

// Leaves pc to the caller, which sets it once the facets are built.
cmPatchSurface_t* NewPatchSurface(const dshader_t& shader, int type) {
  auto* patch = CM_AllocArray<cmPatchSurface_t>(1);
  patch->surfaceFlags = shader.surfaceFlags;
  patch->contents = shader.contentFlags;
  patch->type = type;
  return patch;
}

cmPatchSurface_t* LoadPatch(const Bsp::BspFile& file, const SurfaceLumps& lumps, int surface,
                            const std::uint8_t* record) {
  const dshader_t& shader =
      SurfaceShader(file, surface, Bsp::ReadInt(record + Bsp::kSurfaceShaderNum));
  cmPatchSurface_t* patch = NewPatchSurface(shader, Bsp::MST_PATCH);
  const int width = Bsp::ReadInt(record + Bsp::kSurfacePatchWidth);
  const int height = Bsp::ReadInt(record + Bsp::kSurfacePatchHeight);
  // Multiplied in 64 bits so that huge sizes cannot wrap to a small count: 65536 x 65536 stays
  // 4294967296 and is refused. Sizes of -3 x -5 give 15 and pass this limit, which is why the
  // signs are tested separately below.
  const std::int64_t count = std::int64_t(width) * height;
  if (count > kMaxPatchVerts) Bsp::Fail("CMod_LoadSurfaces: MAX_PATCH_VERTS");
  const int firstVert = Bsp::ReadInt(record + Bsp::kSurfaceFirstVert);
  // Negative sizes are refused by the facet builder; only a real grid is read.
  const int used = width > 0 && height > 0 ? static_cast<int>(count) : 0;
  // Has to precede CopyPositions, which does no range check of its own.
  CheckRange(file, "surface", surface, "vertices", firstVert, used, lumps.numVerts);
  CopyPositions(lumps, firstVert, used);
  patch->pc = CM_GeneratePatchFacets(width, height, points, surface);
  return patch;
}

cmPatchSurface_t* LoadTriangleSoup(const Bsp::BspFile& file, const SurfaceLumps& lumps, int surface,
                                   const std::uint8_t* record) {
  const dshader_t& shader =
      SurfaceShader(file, surface, Bsp::ReadInt(record + Bsp::kSurfaceShaderNum));
  cmPatchSurface_t* soup = NewPatchSurface(shader, Bsp::MST_TRIANGLE_SOUP);
  const int numVerts = Bsp::ReadInt(record + Bsp::kSurfaceNumVerts);
  const int numIndexes = Bsp::ReadInt(record + Bsp::kSurfaceNumIndexes);
  // Both limits are the sizes of the scratch arrays, so they are enforced before anything is
  // written there.
  if (numVerts > kMaxTriSoupVerts) Bsp::Fail("CMod_LoadSurfaces: SHADER_MAX_VERTEXES");
  if (numIndexes > kMaxTriSoupIndexes) Bsp::Fail("CMod_LoadSurfaces: SHADER_MAX_INDEXES");

  const int firstVert = Bsp::ReadInt(record + Bsp::kSurfaceFirstVert);
  const int firstIndex = Bsp::ReadInt(record + Bsp::kSurfaceFirstIndex);
  CheckRange(file, "surface", surface, "vertices", firstVert, numVerts, lumps.numVerts);
  CheckRange(file, "surface", surface, "indexes", firstIndex, numIndexes, lumps.numIndexes);
  CopyPositions(lumps, firstVert, numVerts);
  // Indexes count from the surface's own first vertex, which is points[0] after the copy. With
  // firstVert 100 and numVerts 4, index 3 means vertex record 103 and index 4 is refused, even if
  // the lump has more vertices.
  for (int i = 0; i < numIndexes; i++) {
    indexes[i] = Bsp::ReadInt(lumps.indexes.Record(firstIndex + i, Bsp::kDrawIndexSize));
    if (indexes[i] < 0 || indexes[i] >= numVerts) {
      Bsp::Fail("CMod_LoadSurfaces: Bad index in trisoup surface");
    }
  }
  soup->pc = CM_GenerateTriangleSoupCollide(numVerts, points, numIndexes, indexes, surface);
  return soup;
}

}  // namespace

void LoadSurfaces(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_SURFACES, Bsp::kSurfaceSize, kFunnySurfaces);
  SurfaceLumps lumps;
  lumps.numVerts = file.Count(Bsp::LUMP_DRAWVERTS, Bsp::kDrawVertSize, kFunnySurfaces);
  lumps.numIndexes = file.Count(Bsp::LUMP_DRAWINDEXES, Bsp::kDrawIndexSize, kFunnySurfaces);
  lumps.verts = file.Lump(Bsp::LUMP_DRAWVERTS);
  lumps.indexes = file.Lump(Bsp::LUMP_DRAWINDEXES);
  const Bsp::LumpView surfaces = file.Lump(Bsp::LUMP_SURFACES);

  // Sized for every surface in the lump, so an entry's position stays equal to the surface's
  // number even though some types are passed over below.
  cm.surfaces = CM_AllocArray<cmPatchSurface_t*>(count);
  cm.numSurfaces = count;
  // Needs cm.perPolyCollision to be settled before this call; the choice then holds for all soups
  // of the map.
  const bool soupsCollide = cm.perPolyCollision || cm_forceTriangles.Get();
  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = surfaces.Record(i, Bsp::kSurfaceSize);
    const int type = Bsp::ReadInt(record + Bsp::kSurfaceType);
    if (type == Bsp::MST_PATCH) {
      cm.surfaces[i] = LoadPatch(file, lumps, i, record);
    } else if (type == Bsp::MST_TRIANGLE_SOUP && soupsCollide) {
      cm.surfaces[i] = LoadTriangleSoup(file, lumps, i, record);
    }
  }
}

}  // namespace CM
