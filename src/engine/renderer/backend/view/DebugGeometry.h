// Immediate debug geometry (points, lines, triangles, quads with per-vertex colours) drawn through
// the tessellator's streaming buffers with the generic program, in the current view's world
// space; and the replay of a view's recorded bot debug draw through it.
//
// Back-end thread only.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"
#include "engine/renderer/state/DebugDrawRecords.h"

// An open batch, or the tessellator's own, is drawn first.
void DebugDrawBegin(debugDrawKind_t kind, float size);
// A full batch is drawn and another of the same kind and size begun; texCoord may be null.
void DebugDrawVertex(const vec3_t position, uint32_t color, const vec2_t texCoord);
// Draws the batch, even an empty one, and puts line width and point size back to 1.
void DebugDrawEnd();

// Draws the batches [first, first + count) of the recording over the current view.
void RB_ReplayDebugDraw(const DebugDrawRecording& recording, int first, int count);

class DebugDrawCommand;
class RenderCommand;
// The command's batches over the view the DrawViewCommand before it drew.
const RenderCommand* RB_DebugDrawView(const DebugDrawCommand& command);
