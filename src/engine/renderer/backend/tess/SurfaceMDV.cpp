/*
 * Expands a keyframed mesh into the CPU batch, blending two frames of positions and normals into a
 * scratch array. Tangents are then summed per vertex from the blended triangles, and finally the
 * scratch vertices are packed into the stream. The separate passes are needed because a vertex's
 * tangent frame is complete only after every triangle using it has been visited. The stream's
 * counts move forward last, once indexes and vertices are both written.
 */
#include <algorithm>
#include <array>

#include "engine/core/MathVector.h"
#include "engine/renderer/backend/tess/MdvSurfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

// The blended frame of one batch's worth of vertices. Kept here rather than in the hunk's
// temporary side, which the render thread must not touch.
struct BlendedVertex {
  vec3_t position, normal, tangent, binormal;
};
// Shared by all calls; each one overwrites its first numVerts entries before reading them, so
// nothing carries over between surfaces.
std::array<BlendedVertex, kMaxBatchVertexes> blended;

// Needs numFrames of at least 1, since std::clamp requires a lower bound no greater than the
// upper.
int ClampFrame(int frame, int numFrames) { return std::clamp(frame, 0, numFrames - 1); }

}  // namespace

void Tess_SurfaceMDV(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceMDV ---\n");
  const auto* mdv = reinterpret_cast<const mdvSurface_t*>(surface);
  const int numVerts = mdv->numVerts;
  // The upper limit keeps the loops below inside the scratch array.
  if (numVerts <= 0 || numVerts > kMaxBatchVertexes) return;
  // Must run before base is read: it may flush the batch and start a new one, which sets
  // numVertexes back to 0.
  Tess_CheckOverflow(numVerts, 3 * mdv->numTriangles);
  TessStream& stream = tessStream;
  const uint32_t base = stream.numVertexes;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  for (int t = 0; t < mdv->numTriangles; t++)
    for (int corner = 0; corner < 3; corner++)
      *indexes++ = base + uint32_t(mdv->triangles[t][corner]);

  // The front end checked the frames; clamped again so that a bad record cannot read past them.
  const refEntity_t& entity = backEnd.currentEntity->e;
  const int numFrames = mdv->model->numFrames;
  const int frame = ClampFrame(entity.frame, numFrames);
  const int oldFrame = ClampFrame(entity.previousFrame, numFrames);
  const bool blend = frame != oldFrame;
  // A previousFrameWeight of 0.25 gives 0.25 of the old frame and 0.75 of the new. Equal frames
  // take the new one unblended.
  const float oldWeight = blend ? entity.previousFrameWeight : 0.0f;
  const float newWeight = 1.0f - oldWeight;
  // Frames lie end to end with three floats a vertex: with 100 vertices, frame 2 starts at float
  // 600.
  const float* newXyz = mdv->xyz + 3 * numVerts * frame;
  const float* oldXyz = mdv->xyz + 3 * numVerts * oldFrame;
  const float* newNormals = mdv->normals + 3 * numVerts * frame;
  const float* oldNormals = mdv->normals + 3 * numVerts * oldFrame;
  for (int v = 0; v < numVerts; v++) {
    BlendedVertex& out = blended[std::size_t(v)];
    for (int k = 0; k < 3; k++) {
      out.position[k] =
          blend ? newWeight * newXyz[3 * v + k] + oldWeight * oldXyz[3 * v + k] : newXyz[3 * v + k];
      out.normal[k] = blend ? newWeight * newNormals[3 * v + k] + oldWeight * oldNormals[3 * v + k]
                            : newNormals[3 * v + k];
    }
    // Mixing two unit normals shortens them; two at right angles mixed half and half come out
    // about 0.71 long.
    if (blend) VectorNormalize(out.normal);
    VectorClear(out.tangent);
    VectorClear(out.binormal);
  }

  // Works on the blended positions, so the tangents follow the pose being drawn. Each triangle
  // adds its vectors to its three corners, which smooths them across shared vertices.
  if (!tess.skipTangents) {
    for (int t = 0; t < mdv->numTriangles; t++) {
      const int32_t* tri = mdv->triangles[t];
      vec3_t tangent, binormal;
      R_CalcTangents(tangent, binormal, blended[std::size_t(tri[0])].position,
                     blended[std::size_t(tri[1])].position, blended[std::size_t(tri[2])].position,
                     &mdv->st[2 * tri[0]], &mdv->st[2 * tri[1]], &mdv->st[2 * tri[2]]);
      for (int corner = 0; corner < 3; corner++) {
        BlendedVertex& sum = blended[std::size_t(tri[corner])];
        VectorAdd(sum.tangent, tangent, sum.tangent);
        VectorAdd(sum.binormal, binormal, sum.binormal);
      }
    }
  }

  shaderVertex_t* out = stream.verts + base;
  for (int v = 0; v < numVerts; v++) {
    const BlendedVertex& in = blended[std::size_t(v)];
    shaderVertex_t& vertex = out[v];
    VectorCopy(in.position, vertex.xyz);
    for (uint8_t& c : vertex.color) c = 0;
    vertex.texCoords[0] = mdv->st[2 * v];
    vertex.texCoords[1] = mdv->st[2 * v + 1];
    vertex.texCoords[2] = vertex.texCoords[3] = 0;
    if (tess.skipTangents) {
      for (int16_t& q : vertex.qtangents) q = 0;
    } else {
      // The sums are passed on without being normalized here; only the normal has been, and only
      // when blended.
      R_TBNToQTangents(in.tangent, in.binormal, in.normal, vertex.qtangents);
    }
  }
  stream.numVertexes += uint32_t(numVerts);
  stream.numIndexes += uint32_t(3 * mdv->numTriangles);
}
