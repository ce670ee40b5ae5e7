/*
 * Dispatches a surface record to the function for its type, using the type value at the record's
 * start as an index into kSurfaceTable. Functions on the CPU path reserve room with
 * Tess_CheckOverflow and append to tessStream, while Tess_SurfaceVBOMesh only records an index
 * range of buffers already filled. Neither kind draws by itself, though making room or changing
 * buffers can flush what was batched before.
 */
#include "engine/renderer/backend/tess/Surfaces.h"

#include <array>

#include "engine/core/Log.h"
#include "engine/renderer/backend/tess/MdvSurfaces.h"
#include "engine/renderer/backend/tess/SkeletalSurfaces.h"
#include "engine/renderer/backend/tess/SurfaceEntries.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/ViewRecords.h"

// The kSurface constants and the table's SF_ values must agree, or a record tagged with one would
// reach the wrong function; a mismatch stops the build.
static_assert(kSurfacePoly == SF_POLY);
static_assert(kSurfaceMDV == SF_MDV);
static_assert(kSurfaceVBOMDVMesh == SF_VBO_MDVMESH);

namespace {

using SurfaceFunction = void (*)(const int32_t* surface);

void Tess_SurfaceBad(const int32_t*) {
  GL_LogComment("--- Tess_SurfaceBad ---\n");
  Log::Notice("Bad surface tesselated.");
}

// Gives surfaces that are meant to draw nothing a valid entry, so they leave no notice in the log
// as bad ones do.
void Tess_SurfaceSkip(const int32_t*) {}

// A fan of numVerts scene-polygon vertices.
void Tess_SurfacePolychain(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfacePolychain ---\n");
  const auto* poly = reinterpret_cast<const srfPoly_t*>(surface);
  int count = poly->numVerts;
  // The index arithmetic needs a triangle.
  if (count < 3) return;
  // A fan of n vertices has n - 2 triangles: 5 vertices give 3 triangles and 3 * 5 - 6 = 9
  // indexes. The call may restart the batch, so base is read only afterwards.
  Tess_CheckOverflow(count, 3 * count - 6);
  TessStream& stream = tessStream;
  uint32_t base = stream.numVertexes;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  for (int i = 0; i < count - 2; ++i) {
    *indexes++ = base;
    *indexes++ = base + uint32_t(i) + 1;
    *indexes++ = base + uint32_t(i) + 2;
  }

  // Per corner: the sums of the fan triangles' normals, tangents and binormals.
  struct Frame {
    vec3_t normal, tangent, binormal;
  };
  // Static, so it keeps the last polygon's sums. The entries in use are zeroed before adding, and
  // Tess_CheckOverflow has already refused counts that would not fit.
  static std::array<Frame, kMaxBatchVertexes> frames;
  if (!tess.skipTangents) {
    for (int i = 0; i < count; ++i) frames[std::size_t(i)] = {};
    for (int i = 0; i < count - 2; ++i) {
      // Vertex 0 belongs to every triangle of the fan and so gathers all their vectors; the first
      // and last rim vertices gather only one triangle's.
      const int corners[3] = {0, i + 1, i + 2};
      const polyVert_t* v[3] = {&poly->verts[corners[0]], &poly->verts[corners[1]],
                                &poly->verts[corners[2]]};
      vec3_t normal, tangent, binormal;
      R_CalcFaceNormal(normal, v[0]->position, v[1]->position, v[2]->position);
      R_CalcTangents(tangent, binormal, v[0]->position, v[1]->position, v[2]->position,
                     v[0]->texCoord, v[1]->texCoord, v[2]->texCoord);
      for (int corner : corners) {
        Frame& frame = frames[std::size_t(corner)];
        VectorAdd(frame.normal, normal, frame.normal);
        VectorAdd(frame.tangent, tangent, frame.tangent);
        VectorAdd(frame.binormal, binormal, frame.binormal);
      }
    }
  }

  shaderVertex_t* out = stream.verts + base;
  for (int i = 0; i < count; ++i) {
    const polyVert_t& in = poly->verts[i];
    shaderVertex_t& vertex = out[i];
    VectorCopy(in.position, vertex.xyz);
    for (int c = 0; c < 4; ++c) vertex.color[c] = in.color[c];
    vertex.texCoords[0] = in.texCoord[0];
    vertex.texCoords[1] = in.texCoord[1];
    if (tess.skipTangents) {
      for (int16_t& q : vertex.qtangents) q = 0;
      continue;
    }
    Frame& frame = frames[std::size_t(i)];
    // The summed normal is brought back to unit length here; the tangent and binormal go on as
    // sums.
    VectorNormalize(frame.normal);
    R_TBNToQTangents(frame.tangent, frame.binormal, frame.normal, vertex.qtangents);
  }
  stream.numVertexes += uint32_t(count);
  stream.numIndexes += uint32_t(3 * count - 6);
}

void Tess_SurfaceVBOMesh(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceVBOMesh ---\n");
  const auto* mesh = reinterpret_cast<const srfVBOMesh_t*>(surface);
  // A mesh without both buffers is skipped silently.
  if (mesh->vbo == nullptr || mesh->ibo == nullptr) return;
  Tess_AddMultiDrawRange(mesh->vbo, mesh->ibo, int(mesh->numIndexes), int(mesh->firstIndex));
}

// Indexed by type value, so the order must match the SF_ constants. Too many entries fail to
// compile, but a missing one would leave a null pointer at the end and swapped ones would go
// unnoticed.
constexpr std::array<SurfaceFunction, SF_NUM_SURFACE_TYPES> kSurfaceTable = {
    Tess_SurfaceBad,         // SF_BAD
    Tess_SurfaceSkip,        // SF_SKIP
    Tess_SurfaceFace,        // SF_FACE
    Tess_SurfaceGrid,        // SF_GRID
    Tess_SurfaceTriangles,   // SF_TRIANGLES
    Tess_SurfacePolychain,   // SF_POLY
    Tess_SurfaceMDV,         // SF_MDV
    Tess_SurfaceMD5,         // SF_MD5
    Tess_SurfaceIQM,         // SF_IQM
    Tess_SurfaceFlare,       // SF_FLARE
    Tess_SurfaceEntity,      // SF_ENTITY
    Tess_SurfaceVBOMesh,     // SF_VBO_MESH
    Tess_SurfaceVBOMD5Mesh,  // SF_VBO_MD5MESH
    Tess_SurfaceVBOMDVMesh,  // SF_VBO_MDVMESH
};

}  // namespace

void Tess_Surface(const int32_t* surface) {
  int32_t type = *surface;
  // Checked before indexing, so an out-of-range type ends in Tess_SurfaceBad's notice rather than
  // a read past the table.
  if (type < 0 || type >= SF_NUM_SURFACE_TYPES) type = SF_BAD;
  kSurfaceTable[std::size_t(type)](surface);
}

// Returned by value with the current generic buffers; the caller keeps the record alive while
// Tess_Surface reads it.
srfVBOMesh_t R_GenericQuadSurface() {
  return {SF_VBO_MESH, 6, 0, rendererGlobals.genericVBO, rendererGlobals.genericIBO};
}
