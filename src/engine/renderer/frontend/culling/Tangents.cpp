#include "engine/renderer/frontend/culling/Tangents.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this squared length a vector is too short to give a direction.
constexpr float kDegenerate = 0.001f;

bool Usable(const vec3_t v) { return VectorLengthSquared(v) >= kDegenerate; }

// v minus its part along the unit vector n.
void RemoveComponent(const vec3_t v, const vec3_t n, vec3_t out) {
  VectorMA(v, -DotProduct(v, n), n, out);
}

// Tangent and binormal at right angles to each other, placed symmetrically about their bisector.
void SymmetricFrame(vec3_t t, vec3_t b, const vec3_t n, vec3_t tangent, vec3_t binormal) {
  VectorNormalize(t);
  VectorNormalize(b);
  vec3_t h, l, m;
  VectorAdd(t, b, h);
  if (!Usable(h)) CrossProduct(b, n, h);
  VectorNormalize(h);
  RemoveComponent(t, h, l);
  RemoveComponent(b, h, m);
  if (!Usable(l)) {
    CrossProduct(h, n, l);
    CrossProduct(n, h, m);
  }
  VectorNormalize(l);
  VectorNormalize(m);
  VectorAdd(h, l, tangent);
  VectorNormalize(tangent);
  VectorAdd(h, m, binormal);
  VectorNormalize(binormal);
}

// The rotation whose matrix has the columns t, b and n, by its largest diagonal term. With
// r = 1 / sqrt(1 + that term's combination), the largest component is 0.5 / r and each other one
// a difference or sum of two off-diagonal terms times r / 2.
void QuatFromColumns(const vec3_t t, const vec3_t b, const vec3_t n, float q[4]) {
  float trace = t[0] + b[1] + n[2];
  if (trace > 0) {
    float r = ApproxInverseSqrt(trace + 1);
    q[3] = 0.5f / r;
    q[0] = (b[2] - n[1]) * 0.5f * r;
    q[1] = (n[0] - t[2]) * 0.5f * r;
    q[2] = (t[1] - b[0]) * 0.5f * r;
  } else if (t[0] > b[1] && t[0] > n[2]) {
    float r = ApproxInverseSqrt(1 + t[0] - b[1] - n[2]);
    q[0] = 0.5f / r;
    q[1] = (b[0] + t[1]) * 0.5f * r;
    q[2] = (n[0] + t[2]) * 0.5f * r;
    q[3] = (b[2] - n[1]) * 0.5f * r;
  } else if (b[1] > n[2]) {
    float r = ApproxInverseSqrt(1 + b[1] - t[0] - n[2]);
    q[0] = (b[0] + t[1]) * 0.5f * r;
    q[1] = 0.5f / r;
    q[2] = (n[1] + b[2]) * 0.5f * r;
    q[3] = (n[0] - t[2]) * 0.5f * r;
  } else {
    float r = ApproxInverseSqrt(1 + n[2] - t[0] - b[1]);
    q[0] = (n[0] + t[2]) * 0.5f * r;
    q[1] = (n[1] + b[2]) * 0.5f * r;
    q[2] = 0.5f / r;
    q[3] = (t[1] - b[0]) * 0.5f * r;
  }
}

}  // namespace

void R_CalcFaceNormal(vec3_t normal, const vec3_t p0, const vec3_t p1, const vec3_t p2) {
  vec3_t u, v;
  VectorSubtract(p1, p0, u);
  VectorSubtract(p2, p0, v);
  CrossProduct(v, u, normal);
  VectorNormalize(normal);
}

void R_CalcTangents(vec3_t tangent, vec3_t binormal, const vec3_t p0, const vec3_t p1,
                    const vec3_t p2, const vec2_t t0, const vec2_t t1, const vec2_t t2) {
  vec3_t e1, e2;
  VectorSubtract(p1, p0, e1);
  VectorSubtract(p2, p0, e2);
  float ds1 = t1[0] - t0[0], ds2 = t2[0] - t0[0];
  float dt1 = t1[1] - t0[1], dt2 = t2[1] - t0[1];
  float sign = ds1 * dt2 - ds2 * dt1 < 0 ? -1.0f : 1.0f;
  for (int i = 0; i < 3; ++i) {
    tangent[i] = sign * (dt2 * e1[i] - dt1 * e2[i]);
    binormal[i] = sign * (ds1 * e2[i] - ds2 * e1[i]);
  }
  VectorNormalize(tangent);
  VectorNormalize(binormal);
}

void R_TBNToQTangents(const vec3_t tangentIn, const vec3_t binormalIn, const vec3_t normalIn,
                      int16_t qtangent[4]) {
  vec3_t n;
  if (Usable(normalIn)) {
    VectorCopy(normalIn, n);
  } else {
    CrossProduct(tangentIn, binormalIn, n);
    VectorNormalize(n);
  }
  vec3_t t, b, tangent, binormal;
  RemoveComponent(tangentIn, n, t);
  RemoveComponent(binormalIn, n, b);
  bool tangentUsable = Usable(t), binormalUsable = Usable(b);
  if (tangentUsable && binormalUsable) {
    SymmetricFrame(t, b, n, tangent, binormal);
  } else if (tangentUsable) {
    VectorCopy(t, tangent);
    VectorNormalize(tangent);
    CrossProduct(n, tangent, binormal);
  } else if (binormalUsable) {
    VectorCopy(b, binormal);
    VectorNormalize(binormal);
    CrossProduct(binormal, n, tangent);
  } else {
    PerpendicularVector(tangent, n);
    CrossProduct(n, tangent, binormal);
  }

  vec3_t cross;
  CrossProduct(binormal, n, cross);
  bool leftHanded = DotProduct(tangent, cross) < 0;
  if (leftHanded) VectorNegate(tangent, tangent);

  float q[4];
  QuatFromColumns(tangent, binormal, n, q);
  if (q[3] < 0) {
    for (float& component : q) component = -component;
  }
  long values[4];
  // Map and model files may hold huge or non-finite normals: components stay in the 16 bits.
  for (int i = 0; i < 4; ++i) {
    const float component = std::isfinite(q[i]) ? std::clamp(q[i], -1.0f, 1.0f) : 0.0f;
    values[i] = std::lrintf(component * 32767);
  }
  if (values[3] == 0) values[3] = 1;
  for (int i = 0; i < 4; ++i) qtangent[i] = int16_t(leftHanded ? -values[i] : values[i]);
}
