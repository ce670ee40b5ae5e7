#include "engine/renderer/frontend/views/DebugDraw.h"

#include <array>

DebugDrawRecording debugDrawRecording;

namespace {

constexpr std::array<int, kDebugDrawKinds> kVertexLimits = {9999, 9998, 9999, 9996};

struct OpenBatch {
  bool open = false;
  DebugDrawBatch batch{};
  vec2_t lastTexCoord{};
};
OpenBatch current;

}  // namespace

int DebugDrawVertexLimit(debugDrawKind_t kind) { return kVertexLimits[std::size_t(kind)]; }

void DebugDrawReset() {
  debugDrawRecording.batches.clear();
  debugDrawRecording.vertexes.clear();
  debugDrawRecording.depthWrite = true;
  current = {};
}

void DebugDrawBegin(debugDrawKind_t kind, float size) {
  if (current.open) DebugDrawEnd();
  current.open = true;
  current.batch = {kind, size, debugDrawRecording.depthWrite,
                   int(debugDrawRecording.vertexes.size()), 0};
}

void DebugDrawVertex(const vec3_t position, uint32_t color, const vec2_t texCoord) {
  if (!current.open) return;
  if (current.batch.numVertexes >= DebugDrawVertexLimit(current.batch.kind)) {
    DebugDrawBatch batch = current.batch;
    DebugDrawEnd();
    DebugDrawBegin(batch.kind, batch.size);
  }
  DebugDrawVertexRecord& vertex = debugDrawRecording.vertexes.emplace_back();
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

void DebugDrawEnd() {
  if (!current.open) return;
  current.batch.depthWrite = debugDrawRecording.depthWrite;
  debugDrawRecording.batches.push_back(current.batch);
  current.open = false;
}

void DebugDrawDepthMask(bool write) { debugDrawRecording.depthWrite = write; }
