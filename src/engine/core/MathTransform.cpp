/*
 * Applies, combines and inverts transforms of the form s R p + t. An operation that acts after the
 * stored one must also act on the parts already stored, which is why scaling and rotating change
 * the translation too. Rotations are taken to be unit quaternions, and nothing here renormalises
 * them.
 */
#include "engine/core/MathTransform.h"

#include <algorithm>

void TransformFromQuat(transform_t& t, const quat_t q) {
  std::copy(q, q + 4, t.rot);
  VectorClear(t.trans);
  t.scale = 1;
}

void TransformTranslate(transform_t& t, const vec3_t translation) {
  VectorAdd(t.trans, translation, t.trans);
}

void TransformScale(transform_t& t, vec_t factor) {
  VectorScale(t.trans, factor, t.trans);
  t.scale *= factor;
}

void TransformRotate(transform_t& t, const quat_t q) {
  QuatRotateVector(q, t.trans, t.trans);
  QuatMultiply(q, t.rot, t.rot);
}

void TransformConcat(const transform_t& first, const transform_t& second, transform_t& out) {
  // second(first(p)) = R2 R1 s2 s1 p + s2 R2 t1 + t2
  transform_t result;
  QuatRotateVector(second.rot, first.trans, result.trans);
  VectorMA(second.trans, second.scale, result.trans, result.trans);
  QuatMultiply(second.rot, first.rot, result.rot);
  result.scale = first.scale * second.scale;
  out = result;
}

void TransformInverse(const transform_t& in, transform_t& out) {
  transform_t result;
  result.scale = 1 / in.scale;
  QuatConjugate(in.rot, result.rot);
  QuatRotateVector(result.rot, in.trans, result.trans);
  // Solving q = s R p + t for p leaves -(R⁻¹ t) / s as the translation. With no rotation, scale 2
  // and trans (4, 0, 0), the inverse has scale 0.5 and trans (-2, 0, 0). The input scale must not
  // be zero.
  VectorScale(result.trans, -result.scale, result.trans);
  out = result;
}

void TransformPoint(const transform_t& t, const vec3_t in, vec3_t out) {
  vec3_t rotated;
  QuatRotateVector(t.rot, in, rotated);
  VectorMA(t.trans, t.scale, rotated, out);
}

void TransformAccumulateWeighted(const transform_t& t, vec_t weight, transform_t& accumulator) {
  float dot = t.rot[0] * accumulator.rot[0] + t.rot[1] * accumulator.rot[1] +
              t.rot[2] * accumulator.rot[2] + t.rot[3] * accumulator.rot[3];
  float rotationWeight = dot < 0 ? -weight : weight;
  // The weighted sum is generally not of unit length and is left that way.
  for (int i = 0; i < 4; ++i) accumulator.rot[i] += rotationWeight * t.rot[i];
  VectorMA(accumulator.trans, weight, t.trans, accumulator.trans);
  accumulator.scale += weight * t.scale;
}
