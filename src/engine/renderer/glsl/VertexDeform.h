// The vertex-deform stages of a material, as the material code stores them and the deform vertex
// shaders are built from.
#pragma once

#include <cstdint>

enum deformKind_t : std::int32_t {
  DEFORM_NONE,
  DEFORM_WAVE,
  DEFORM_NORMALS,
  DEFORM_BULGE,
  DEFORM_MOVE,
  DEFORM_ROTGROW,
};

enum waveFunction_t : std::int32_t {
  GF_NONE,
  GF_SIN,
  GF_SQUARE,
  GF_TRIANGLE,
  GF_SAWTOOTH,
  GF_INVERSE_SAWTOOTH,
  GF_NOISE,
};

struct waveForm_t {
  waveFunction_t function;
  float base;
  float amplitude;
  float phase;
  float frequency;
};

struct vertexDeform_t {
  deformKind_t kind;
  float moveOffset[3];
  waveForm_t wave;
  float spread;
  float bulgeWidth;
  float bulgeHeight;
  float bulgeSpeed;
  float flareSize;
};
