// World faces, curved grids and triangle soups: an index range of the world buffers when they hold
// the surface and the type's switch allows it, else copied vertex by vertex into the batch.
#include <cstddef>

#include "engine/renderer/backend/tess/SurfaceEntries.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// Copies a surface into the batch: the indexes first, rebased to the batch's vertices, then the
// vertices, then the counts that make both part of the batch.
void Tess_AddSurfaceTriangles(const srfVert_t* verts, const int32_t (*triangles)[3], int numVerts,
                              int numTriangles) {
  // Must come before the base and the write pointers are read: making room can draw and restart
  // the batch, which changes both counts.
  Tess_CheckOverflow(numVerts, 3 * numTriangles);
  TessStream& stream = tessStream;
  const uint32_t base = stream.numVertexes;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  for (int t = 0; t < numTriangles; ++t) {
    // The surface numbers its vertices from its own first one; with 100 already in the batch,
    // triangle 0, 1, 2 becomes 100, 101, 102.
    for (int k = 0; k < 3; ++k) *indexes++ = base + glIndex_t(triangles[t][k]);
  }
  shaderVertex_t* out = stream.verts + base;
  for (int i = 0; i < numVerts; ++i) {
    const srfVert_t& in = verts[i];
    shaderVertex_t& vertex = out[i];
    VectorCopy(in.xyz, vertex.xyz);
    for (int c = 0; c < 4; ++c) {
      vertex.color[c] = in.color[c];
      vertex.qtangents[c] = in.qtangent[c];
    }
    // One array holds both coordinate pairs: the surface's texture first, its lightmap second.
    vertex.texCoords[0] = in.st[0];
    vertex.texCoords[1] = in.st[1];
    vertex.texCoords[2] = in.lightmap[0];
    vertex.texCoords[3] = in.lightmap[1];
  }
  stream.numVertexes += uint32_t(numVerts);
  stream.numIndexes += uint32_t(3 * numTriangles);
}

template <typename Record>
void TessellateWorldSurface(const int32_t* surface, bool useBuffers) {
  const auto* record = reinterpret_cast<const Record*>(surface);
  // A record missing either buffer is copied even with the switch on.
  if (useBuffers && record->vbo != nullptr && record->ibo != nullptr) {
    // The range is counted in indexes, not triangles: 12 triangles ask for 36.
    Tess_AddMultiDrawRange(record->vbo, record->ibo, 3 * record->numTriangles, record->firstIndex);
    return;
  }
  Tess_AddSurfaceTriangles(record->verts, record->triangles, record->numVerts,
                           record->numTriangles);
}

}  // namespace

void Tess_SurfaceFace(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceFace ---\n");
  TessellateWorldSurface<srfTriangles_t>(surface, r_vboFaces->integer != 0);
}

void Tess_SurfaceGrid(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceGrid ---\n");
  TessellateWorldSurface<srfGrid_t>(surface, r_vboCurves->integer != 0);
}

// Reads the same record type as the faces but obeys its own switch.
void Tess_SurfaceTriangles(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceTriangles ---\n");
  TessellateWorldSurface<srfTriangles_t>(surface, r_vboTriangles->integer != 0);
}
