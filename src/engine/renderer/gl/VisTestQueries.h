// The occlusion-query pairs of the visibility tests, one record per test slot.
#pragma once

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/state/ViewRecords.h"

struct VisTestQuery {
  GLuint queries[2];
  bool issued;
};
extern VisTestQuery visTestQueries[kMaxVisTests];

// Generates both queries of every record; needs the context.
void R_InitVisTestQueries();
void R_ShutdownVisTestQueries();
