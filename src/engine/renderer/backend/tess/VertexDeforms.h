// What a model batch changes in every stage renderer's program: skinned meshes move their
// vertices by the batch's bones, vertex-animated meshes blend two frames of their buffer. A
// renderer selects the macros before it binds its program and sets the uniforms after.
//
// Back-end thread only.
#pragma once

#include <algorithm>

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/CompileMacros.h"

// True when the batch's bones move its vertices on the GPU.
bool Tess_VertexSkinning();
// True when the batch blends two frames of its buffer on the GPU.
bool Tess_VertexAnimation();
// The bones u_Bones takes: the batch's, at most what the programs were built for.
int Tess_SkinningBoneCount();

template <typename Program>
void Tess_SelectVertexDeforms(Program& program) {
  program.GLCompileMacro_USE_VERTEX_SKINNING::SetEnabled(Tess_VertexSkinning());
  program.GLCompileMacro_USE_VERTEX_ANIMATION::SetEnabled(Tess_VertexAnimation());
}

// u_Bones (two vec4 per bone: rotation, then translation and scale) or u_VertexInterpolation (the
// old frame's weight) of the bound program.
template <typename Program>
void Tess_SetVertexDeforms(Program& program) {
  if (Tess_VertexSkinning()) {
    program.u_Bones::SetValue(2 * Tess_SkinningBoneCount(), &tess.bones[0].rot[0]);
  }
  if (Tess_VertexAnimation()) {
    program.u_VertexInterpolation::SetValue(std::max(glState.vertexAttribsInterpolation, 0.0f));
  }
}
