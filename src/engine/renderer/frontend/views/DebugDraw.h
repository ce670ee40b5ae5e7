// The recording of a view's debug geometry batches (points, lines, triangles, quads with
// per-vertex colours) into the frame record, as the bot debug draw feeds them; the back end
// replays them over the drawn view.
//
// Main thread only.
#pragma once

#include "engine/renderer/state/DebugDrawRecords.h"

// Vertices a batch holds before it is split: whole primitives below the tessellator's 10000.
int DebugDrawVertexLimit(debugDrawKind_t kind);

// Starts the view's recording in the current frame record: depth writes on, no batch open.
void R_RecordDebugDrawStart();
// An open batch is ended first.
void R_RecordDebugDrawBegin(debugDrawKind_t kind, float size);
// A vertex past the batch's limit ends it and begins another of the same kind and size. Without
// texture coordinates they stay those of the vertex before.
void R_RecordDebugDrawVertex(const vec3_t position, uint32_t color, const vec2_t texCoord);
void R_RecordDebugDrawEnd();
// Depth writes of the batches that end from now on.
void R_RecordDebugDrawDepthMask(bool write);
