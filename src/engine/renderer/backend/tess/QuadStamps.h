// Quads appended to the batch: camera-facing sprites, quads with their own tangent frame and
// boxes of them. Each makes room with Tess_CheckOverflow first, so it may draw and restart the
// batch.
//
// Back-end thread only.
#pragma once

#include "engine/core/MathVector.h"

// origin ± left ± up, facing the viewer: the normal is the view's negated forward axis.
void Tess_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up,
                          const vec4_t color);
// The four corners as given (w ignored), with the tangent frame of the first three.
void Tess_AddQuadStampExt2(const vec4_t quad[4], const vec4_t color);
void Tess_AddQuadStamp2(const vec4_t quad[4], const vec4_t color);
// The six faces of the box origin + mins .. origin + maxs.
void Tess_AddCube(const vec3_t origin, const vec3_t mins, const vec3_t maxs, const vec4_t color);
