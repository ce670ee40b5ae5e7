/*
 * Turns the quads of the current batch toward the viewer in place of their modelled orientation.
 * Tess_AutospriteDeform notes the batch's counts, clears it and maps the output, then passes the
 * old geometry, still in the CPU arrays, to one of two rebuilders. One appends fresh quads through
 * Tess_AddQuadStampExt; the other restores the counts and rewrites the vertexes under the same
 * indexes. Both work in the space of the batch's vertexes, so the view axes are first rotated into
 * the current entity's space when it is not the world.
 */
#include "engine/renderer/backend/tess/Autosprite.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/renderer/backend/tess/QuadStamps.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

constexpr float kHalfSqrt2 = 0.70710677f;

// The current entity unless it is the world's, whose space is the world's.
const frameEntity_t* ModelEntity() {
  // With no current entity this returns null as well, so callers treat that case as world space.
  const frameEntity_t* entity = backEnd.currentEntity;
  return entity == &rendererGlobals.worldEntity ? nullptr : entity;
}

// A view axis in the space of the batch's vertices.
void ViewAxis(int axis, vec3_t out) {
  const float* viewAxis = backEnd.viewParms.camera.axis[axis];
  if (ModelEntity() != nullptr) {
    R_RotateToEntitySpace(viewAxis, out);
  } else {
    VectorCopy(viewAxis, out);
  }
}

// Mode 1: each quad becomes a square of the same radius facing the view. The entity's scale is
// taken out of the radius: its axes put it back.
void RebuildAsSquares(uint32_t quads) {
  const viewParameters_t& view = backEnd.viewParms;
  vec3_t left, up;
  ViewAxis(1, left);
  ViewAxis(2, up);
  float scale = kHalfSqrt2;
  // Axes of length 2 also make the rotated left and up 2 long, so dividing by 2 keeps the quad's
  // own size in entity space. Only the first axis is measured, which takes the scale to be
  // uniform.
  if (const frameEntity_t* entity = ModelEntity(); entity != nullptr && entity->e.scaledAxes) {
    const float length = VectorLength(entity->e.axis[0]);
    if (length != 0.0f) scale /= length;
  }
  // An odd number of reflections flips the winding on screen; negating left flips it back.
  const bool mirrored = view.reflectionCount % 2 != 0;
  for (uint32_t q = 0; q < quads; ++q) {
    // Read the whole quad first: without mapping the output lands in the same array.
    const shaderVertex_t* in = tessStream.vertsBuffer + 4 * q;
    vec3_t centre = {0, 0, 0};
    for (int v = 0; v < 4; ++v) VectorAdd(centre, in[v].xyz, centre);
    VectorScale(centre, 0.25f, centre);
    vec3_t offset;
    VectorSubtract(in[0].xyz, centre, offset);
    const float radius = VectorLength(offset) * scale;
    vec3_t quadLeft, quadUp;
    VectorScale(left, mirrored ? -radius : radius, quadLeft);
    VectorScale(up, radius, quadUp);
    vec4_t color;
    // The first vertex's colour serves the whole quad, as 0..1 floats because the stamp multiplies
    // by 255 again.
    for (int c = 0; c < 4; ++c) color[c] = in[0].color[c] / 255.0f;
    Tess_AddQuadStampExt(centre, quadLeft, quadUp, color);
  }
}

struct Edge {
  vec3_t start;
  float lengthSquared;
  vec3_t vector;
};

// Mode 2: the quads keep their indexes; each is turned about its long side toward the viewer.
void PivotAboutLongSides(uint32_t quads, uint32_t vertexes, uint32_t indexes) {
  TessStream& stream = tessStream;
  stream.numVertexes = vertexes;
  stream.numIndexes = indexes;
  if (stream.indexes != stream.indexesBuffer) {
    std::memcpy(stream.indexes, stream.indexesBuffer, indexes * sizeof(glIndex_t));
  }
  vec3_t forward;
  ViewAxis(0, forward);
  for (uint32_t q = 0; q < quads; ++q) {
    const glIndex_t* triangle = stream.indexesBuffer + 6 * q;
    Edge edges[3];
    for (int i = 0; i < 3; ++i) {
      // The indexes select vertexes to read, so they are checked against the count first.
      if (triangle[i] >= vertexes || triangle[(i + 1) % 3] >= vertexes) return;
      const float* from = stream.vertsBuffer[triangle[i]].xyz;
      const float* to = stream.vertsBuffer[triangle[(i + 1) % 3]].xyz;
      VectorCopy(from, edges[i].start);
      VectorSubtract(to, from, edges[i].vector);
      edges[i].lengthSquared = DotProduct(edges[i].vector, edges[i].vector);
    }
    // Sorting the first triangle's edges finds the sides without knowing the vertex order. A 2 by
    // 10 quad gives squared lengths 4, 100 and 104: short side, long side, diagonal.
    std::sort(edges, edges + 3,
              [](const Edge& a, const Edge& b) { return a.lengthSquared < b.lengthSquared; });
    const Edge& shortSide = edges[0];
    const Edge& longSide = edges[1];
    // FIXME: "r_autosprite2Style" 1 (toward the viewer's position) comes with the cvar.
    vec3_t axis;
    // Perpendicular to both the long side and the view direction, this is where the short side
    // must point for the quad to show its full width.
    CrossProduct(longSide.vector, forward, axis);
    VectorNormalize(axis);
    vec3_t s;
    VectorCopy(shortSide.vector, s);
    VectorNormalize(s);
    vec3_t move;
    VectorSubtract(axis, s, move);
    // The position along s of the line midway between the long sides. If a 2-wide quad starts at
    // 0, plane is 1 and its vertexes lie at -1 and +1 from it; adding that distance times (axis -
    // s) swaps their offset along s for the same offset along axis, so width and midline stay.
    const float plane = DotProduct(s, shortSide.start) + 0.5f * std::sqrt(shortSide.lengthSquared);
    int16_t qtangent[4] = {};
    if (!tess.skipTangents) {
      vec3_t normal;
      CrossProduct(axis, longSide.vector, normal);
      // The cross product may point either way; the normal must point against the view direction.
      if (DotProduct(normal, forward) > 0.0f) VectorNegate(normal, normal);
      VectorNormalize(normal);
      const vec3_t zero = {0, 0, 0};
      R_TBNToQTangents(zero, zero, normal, qtangent);
    }
    for (uint32_t v = 4 * q; v < 4 * q + 4; ++v) {
      // Changed in a local copy and stored whole, so the output, which may be mapped memory, is
      // not read.
      shaderVertex_t vertex = stream.vertsBuffer[v];
      const float along = DotProduct(vertex.xyz, s) - plane;
      VectorMA(vertex.xyz, along, move, vertex.xyz);
      if (!tess.skipTangents) std::memcpy(vertex.qtangents, qtangent, sizeof(qtangent));
      stream.verts[v] = vertex;
    }
  }
}

}  // namespace

// The axes are used at their own length: with axes of length 2, a unit vector comes out 2 long.
void R_RotateToEntitySpace(const vec3_t in, vec3_t out) {
  const vec3_t* axis = backEnd.currentEntity->e.axis;
  VectorSet(out, DotProduct(in, axis[0]), DotProduct(in, axis[1]), DotProduct(in, axis[2]));
}

void Tess_AutospriteDeform(int mode) {
  TessStream& stream = tessStream;
  if (stream.verts != stream.vertsBuffer) {
    Log::Warn("Tess_AutospriteDeform: CPU vertex buffer not active");
    return;
  }
  GL_LogComment("--- Tess_AutospriteDeform( %i ) ---\n", mode);
  // Taken before the clear, since the rebuilders need the old counts.
  const uint32_t vertexes = stream.numVertexes;
  const uint32_t indexes = stream.numIndexes;
  Tess_Clear();
  Tess_MapVBOs(false);
  const char* name = tess.surfaceShader != nullptr ? tess.surfaceShader->name : "";
  // Quad q must own vertexes 4q to 4q+3 and indexes 6q to 6q+5, so 8 vertexes need exactly 12
  // indexes. A batch that fails either check stays cleared.
  if (vertexes % 4 != 0) {
    Log::Warn("Autosprite shader %s had odd vertex count", name);
    return;
  }
  const uint32_t quads = vertexes / 4;
  if (indexes != quads * 6) {
    Log::Warn("Autosprite shader %s had odd index count", name);
    return;
  }
  if (mode == 1) {
    RebuildAsSquares(quads);
  } else {
    PivotAboutLongSides(quads, vertexes, indexes);
  }
}
