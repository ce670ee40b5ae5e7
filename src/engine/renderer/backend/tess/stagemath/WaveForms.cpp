/*
 * Evaluates waves by reducing a phase to an index into tables that must already be filled. Indices
 * stay in double until PositiveRemainder has brought them into the table's range, and only then
 * become int. Noise instead blends two neighbouring lattice values from R_NoiseValue.
 */
#include "engine/renderer/backend/tess/stagemath/WaveForms.h"

#include <cmath>

#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr double kTableScale = kFunctionTableSize;

// The non-negative remainder of an integral value: what & (size - 1) gives an int in range.
int PositiveRemainder(double integral, int size) {
  // std::fmod keeps the sign of its first argument, so -256 with size 1024 gives -256 and then
  // 768. The input must be finite.
  double r = std::fmod(integral, double(size));
  if (r < 0.0) r += double(size);
  return int(r);
}

const std::array<float, kFunctionTableSize>& TableOf(waveFunction_t function) {
  switch (function) {
    case GF_SQUARE:
      return rendererGlobals.squareTable;
    case GF_TRIANGLE:
      return rendererGlobals.triangleTable;
    case GF_SAWTOOTH:
      return rendererGlobals.sawToothTable;
    case GF_INVERSE_SAWTOOTH:
      return rendererGlobals.inverseSawToothTable;
    default:
      return rendererGlobals.sinTable;
  }
}

}  // namespace

float R_WaveFormValue(const waveForm_t& wave, float time) {
  // The product stays in float as it always was; only the truncation moves to double.
  float cycles = wave.phase + time * wave.frequency;
  double index = std::trunc(double(cycles) * kTableScale);
  // An infinite or NaN phase reads entry 0.
  if (!std::isfinite(index)) index = 0.0;
  const auto& table = TableOf(wave.function);
  return wave.base +
         table[std::size_t(PositiveRemainder(index, kFunctionTableSize))] * wave.amplitude;
}

float R_NoiseValue(double k) {
  if (!std::isfinite(k)) k = 0.0;
  int at = PositiveRemainder(std::floor(k), kNoiseSize);
  // The mask keeps every permuted value inside the table.
  for (int step = 0; step < 4; ++step) at = noisePerm[std::size_t(at)] & (kNoiseSize - 1);
  return noiseTable[std::size_t(at)];
}

float R_NoiseWaveValue(const waveForm_t& wave, float time) {
  float x = (time + wave.phase) * wave.frequency;
  double i = std::floor(double(x));
  if (!std::isfinite(i)) i = 0.0;
  // The weight of the upper neighbour: x = 2.25 gives i = 2 and f = 0.25.
  float f = float(double(x) - i);
  return wave.base + wave.amplitude * (f * R_NoiseValue(i + 1.0) + (1.0f - f) * R_NoiseValue(i));
}

float R_AnyWaveValue(const waveForm_t& wave, float time) {
  return wave.function == GF_NOISE ? R_NoiseWaveValue(wave, time) : R_WaveFormValue(wave, time);
}

int R_AnimationFrame(float time, float speed, int imageCount) {
  if (imageCount <= 1) return 0;
  double frame = std::floor(double(time * speed));
  // Negated so that NaN also picks the first image.
  if (!(frame > 0.0)) return 0;
  return PositiveRemainder(frame, imageCount);
}
