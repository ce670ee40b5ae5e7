/*
 * Answers from the batch and the GL configuration which GPU vertex deforms apply.
 */
#include "engine/renderer/backend/tess/VertexDeforms.h"

#include <algorithm>

#include "engine/renderer/gl/GLConfig.h"

// u_Bones reads a transform as two vec4.
static_assert(sizeof(transform_t) == kVec4sPerBone * 4 * sizeof(float));

bool Tess_VertexSkinning() {
  return glConfigExt.vboVertexSkinningAvailable && tess.vboVertexSkinning;
}

bool Tess_VertexAnimation() { return tess.vboVertexAnimation; }

int Tess_SkinningBoneCount() {
  const int limit = std::min(glConfigExt.maxVertexSkinningBones, int(kMaxGLSLBones));
  // Of 200 bones with a limit of 128, 128 are sent; a negative count gives 0.
  return std::clamp(tess.numBones, 0, limit);
}
