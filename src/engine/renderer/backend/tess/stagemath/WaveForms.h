// The periodic functions of the material code: waves of rgbGen, alphaGen and tcMod stretch, the
// noise wave and the animMap frame, over the tables R_BuildTables fills.
//
// Pure: they read only the tables, so any thread may call them once the tables exist. The phase
// is reduced in double before it becomes an index, so hours of game time never leave the int
// range.
#pragma once

#include "engine/renderer/glsl/VertexDeform.h"

// base + table[index of (phase + time x frequency)] x amplitude; noise and unknown functions
// read the sine table.
float R_WaveFormValue(const waveForm_t& wave, float time);

// N(k) = value[perm[perm[perm[perm[k mod 256]]]]], k mod 256 the non-negative remainder.
float R_NoiseValue(double k);

// base + amplitude x the noise interpolated at (time + phase) x frequency.
float R_NoiseWaveValue(const waveForm_t& wave, float time);

// R_NoiseWaveValue for noise, else R_WaveFormValue.
float R_AnyWaveValue(const waveForm_t& wave, float time);

// The animMap image shown at time: floor(time x speed) modulo the count, the first image at a
// negative product or speed 0. imageCount is at least 1.
int R_AnimationFrame(float time, float speed, int imageCount);
