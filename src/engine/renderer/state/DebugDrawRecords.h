// The debug geometry a view's bot debug draw recorded: batches of points, lines, triangles or
// quads with per-vertex colours, kept in the frame record until the back end replays them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/MathVector.h"

enum class debugDrawKind_t : uint8_t { POINTS, LINES, TRIANGLES, QUADS };
constexpr int kDebugDrawKinds = 4;

struct DebugDrawVertexRecord {
  vec3_t position;
  uint32_t color;  // as packed by the game
  vec2_t texCoord;
};

struct DebugDrawBatch {
  debugDrawKind_t kind;
  float size;  // point size or line width
  bool depthWrite;
  int firstVertex;
  int numVertexes;
};

// A frame's batches and their vertices, in order; every view appends its own. The storage is
// kept from frame to frame.
struct DebugDrawRecording {
  std::vector<DebugDrawBatch> batches;
  std::vector<DebugDrawVertexRecord> vertexes;
};
