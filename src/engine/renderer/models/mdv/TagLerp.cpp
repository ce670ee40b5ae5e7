/*
 * Blends two tags linearly; normalising restores the axis length, which halfway between
 * perpendicular unit axes falls to about 0.707.
 */
#include "engine/renderer/models/mdv/TagLerp.h"

#include "engine/core/MathVector.h"

void R_LerpTag(const md3Tag_t& start, const md3Tag_t& end, float w, md3Tag_t& out) {
  for (int k = 0; k < 3; k++) {
    out.origin[k] = end.origin[k] * (1 - w) + start.origin[k] * w;
    for (int row = 0; row < 3; row++)
      out.axis[row][k] = end.axis[row][k] * (1 - w) + start.axis[row][k] * w;
  }
  for (auto& row : out.axis) VectorNormalize(row);
}
