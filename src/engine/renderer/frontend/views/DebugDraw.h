// Debug geometry batches (points, lines, triangles, quads with per-vertex colours), as the bot
// debug draw of a view feeds them.
//
// FIXME: recorded only. The back end's replay of the recording through the tessellator with the
// generic program, after the view's clear, replaces the recording's storage.
//
// Main thread only.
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

// The batches of the last bot debug draw and their vertices, in order.
struct DebugDrawRecording {
  std::vector<DebugDrawBatch> batches;
  std::vector<DebugDrawVertexRecord> vertexes;
  bool depthWrite = true;
};
extern DebugDrawRecording debugDrawRecording;

// Vertices a batch holds before it is split: whole primitives below the tessellator's 10000.
int DebugDrawVertexLimit(debugDrawKind_t kind);

// Empties the recording for the next view.
void DebugDrawReset();
// An open batch is ended first.
void DebugDrawBegin(debugDrawKind_t kind, float size);
// A vertex past the batch's limit ends it and begins another of the same kind and size. Without
// texture coordinates they stay those of the vertex before.
void DebugDrawVertex(const vec3_t position, uint32_t color, const vec2_t texCoord);
void DebugDrawEnd();
// Depth writes of the batches that end from now on.
void DebugDrawDepthMask(bool write);
