// Autosprite deforms: quads of a batch rebuilt on the CPU to face the viewer before they are
// drawn. Mode 1 makes each quad a view-aligned square about its centre; mode 2 turns each quad
// about its long side.
//
// Back-end thread only; the batch must lie in the CPU arrays (Tess_Begin asks for them when the
// shader has an autosprite mode).
#pragma once

#include "engine/core/MathVector.h"

void Tess_AutospriteDeform(int mode);

// out = the vector in the current entity's space: its dot product with each of the entity's axes.
void R_RotateToEntitySpace(const vec3_t in, vec3_t out);
