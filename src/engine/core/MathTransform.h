// Rigid transforms with uniform scale, as used for skeletal animation.
#pragma once

#include "engine/core/MathQuaternion.h"
#include "engine/core/MathVector.h"

// Applied to a point: rotate, then scale, then translate.
struct transform_t {
  quat_t rot;
  vec3_t trans;
  vec_t scale;
};

// Rotation q, no translation, scale 1.
void TransformFromQuat(transform_t& t, const quat_t q);
// These three act after the transform: translate, scale or rotate its result.
void TransformTranslate(transform_t& t, const vec3_t translation);
void TransformScale(transform_t& t, vec_t factor);
void TransformRotate(transform_t& t, const quat_t q);
// out applies first, then second. out may be either input.
void TransformConcat(const transform_t& first, const transform_t& second, transform_t& out);
void TransformInverse(const transform_t& in, transform_t& out);
void TransformPoint(const transform_t& t, const vec3_t in, vec3_t out);
// Adds weight times t to the accumulator, component by component, for blending poses. The rotation
// is subtracted instead when it points away from the accumulated one, so q and -q (the same
// rotation) blend alike.
void TransformAccumulateWeighted(const transform_t& t, vec_t weight, transform_t& accumulator);
