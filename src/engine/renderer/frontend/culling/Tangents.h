// The tangent frame of a triangle, for the model and world loaders and the tessellator.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

// Unit normal of (p2 - p0) x (p1 - p0); a degenerate triangle gives the zero vector.
void R_CalcFaceNormal(vec3_t normal, const vec3_t p0, const vec3_t p1, const vec3_t p2);
// Unit tangent and binormal from the texture coordinates; zero where degenerate.
void R_CalcTangents(vec3_t tangent, vec3_t binormal, const vec3_t p0, const vec3_t p1,
                    const vec3_t p2, const vec2_t t0, const vec2_t t1, const vec2_t t2);
// The frame as a quaternion of 16-bit components; the sign of w carries the handedness.
void R_TBNToQTangents(const vec3_t tangent, const vec3_t binormal, const vec3_t normal,
                      int16_t qtangent[4]);
