// Axis-aligned boxes given as mins and maxs.
#pragma once

#include "engine/core/MathVector.h"

// The empty box that any point grows: mins at kEmptyBoundsMin, maxs at kEmptyBoundsMax.
constexpr vec_t kEmptyBoundsMin = 99999;
constexpr vec_t kEmptyBoundsMax = -99999;

void ClearBounds(vec3_t mins, vec3_t maxs);
void AddPointToBounds(const vec3_t point, vec3_t mins, vec3_t maxs);
// Grows the first box to hold the second.
void BoundsAdd(vec3_t mins, vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
// True when the boxes overlap; touching counts.
bool BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
// The largest absolute coordinate of mins and maxs.
vec_t BoundsMaxExtent(const vec3_t mins, const vec3_t maxs);
// The length of the vector of per-axis largest absolute coordinates: a radius about the origin.
vec_t RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
