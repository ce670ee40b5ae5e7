/*
 * Appends vertices to the current frame record and describes each run of them by a batch. Begin
 * notes where the run starts in the vertex list, each vertex lengthens it, and end pushes the
 * batch, so a batch reaches the record only once it is ended.
 */
#include "engine/renderer/frontend/views/DebugDraw.h"

#include <array>

#include "engine/renderer/commands/FrameData.h"

namespace {

// Each limit is a whole number of primitives (9998 = 2 * 4999, 9999 = 3 * 3333, 9996 = 4 * 2499),
// so a split falls between two of them.
constexpr std::array<int, kDebugDrawKinds> kVertexLimits = {9999, 9998, 9999, 9996};

struct OpenBatch {
  bool open = false;
  bool depthWrite = true;
  DebugDrawBatch batch{};
  vec2_t lastTexCoord{};
};
OpenBatch current;

}  // namespace

int DebugDrawVertexLimit(debugDrawKind_t kind) { return kVertexLimits[std::size_t(kind)]; }

void R_RecordDebugDrawStart() { current = {}; }

void R_RecordDebugDrawBegin(debugDrawKind_t kind, float size) {
  if (current.open) R_RecordDebugDrawEnd();
  current.open = true;
  current.batch = {kind, size, current.depthWrite, int(R_CurrentDebugDraw().vertexes.size()), 0};
}

void R_RecordDebugDrawVertex(const vec3_t position, uint32_t color, const vec2_t texCoord) {
  if (!current.open) return;
  if (current.batch.numVertexes >= DebugDrawVertexLimit(current.batch.kind)) {
    DebugDrawBatch batch = current.batch;
    R_RecordDebugDrawEnd();
    R_RecordDebugDrawBegin(batch.kind, batch.size);
  }
  DebugDrawVertexRecord& vertex = R_CurrentDebugDraw().vertexes.emplace_back();
  VectorCopy(position, vertex.position);
  vertex.color = color;
  if (texCoord != nullptr) {
    current.lastTexCoord[0] = texCoord[0];
    current.lastTexCoord[1] = texCoord[1];
  }
  vertex.texCoord[0] = current.lastTexCoord[0];
  vertex.texCoord[1] = current.lastTexCoord[1];
  ++current.batch.numVertexes;
}

void R_RecordDebugDrawEnd() {
  if (!current.open) return;
  // Taken again at the end: a mask change inside an open batch applies to all its vertices.
  current.batch.depthWrite = current.depthWrite;
  R_CurrentDebugDraw().batches.push_back(current.batch);
  current.open = false;
}

void R_RecordDebugDrawDepthMask(bool write) { current.depthWrite = write; }
