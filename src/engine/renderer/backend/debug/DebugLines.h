// The debug drawings' batch: coloured lines in world space, drawn with the generic program as
// polygon outlines without depth test, so that nothing in the scene hides them.
//
// Back-end thread only.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

using DebugColor = std::uint8_t[4];

// Ends the tessellator's batch and starts one of lines in the view's world space.
void RB_BeginDebugLines();
void RB_AddDebugLine(const vec3_t from, const vec3_t to, const DebugColor color);
// The outline of a triangle.
void RB_AddDebugTriangle(const vec3_t a, const vec3_t b, const vec3_t c, const DebugColor color);
// The twelve edges of a box given by its corners: bit 0 of a corner's index selects the second x,
// bit 1 the second y and bit 2 the second z.
void RB_AddDebugBox(const vec3_t corners[8], const DebugColor color);
// The corners of the box mins..maxs placed by axes and origin.
void RB_BoxCorners(const vec3_t bounds[2], const vec3_t axis[3], const vec3_t origin,
                   vec3_t corners[8]);
// Draws what was added and leaves the tessellator empty.
void RB_EndDebugLines();
