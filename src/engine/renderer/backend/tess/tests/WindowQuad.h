// The tessellator tests' surface: one quad filling the window through identity transforms, s
// running 0..1 from left to right and t from bottom to top, drawn as a batch of its own.
#pragma once

#include <cstdint>

#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/ViewRecords.h"

namespace TessTest {

inline void DrawWindowQuad(StageIterator iterator, shader_t* shader, uint8_t grey = 255,
                           bool bsp = false, int lightmapNum = -1, int fogNum = 0) {
  matrix_t identity;
  MatrixIdentity(identity);
  GL_LoadProjectionMatrix(identity);
  GL_LoadModelViewMatrix(identity);
  const uint8_t g = grey;
  polyVert_t verts[4] = {{{-1, -1, 0}, {0, 0}, {g, g, g, 255}},
                         {{1, -1, 0}, {1, 0}, {g, g, g, 255}},
                         {{1, 1, 0}, {1, 1}, {g, g, g, 255}},
                         {{-1, 1, 0}, {0, 1}, {g, g, g, 255}}};
  srfPoly_t polygon{SF_POLY, 0, 4, 0, verts};
  Tess_Begin(iterator, shader, nullptr, false, lightmapNum, fogNum, bsp);
  Tess_Surface(&polygon.surfaceType);
  Tess_End();
}

}  // namespace TessTest
