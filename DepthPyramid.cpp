/*
 * Fills the mip chain of an R32F image from a depth image by compute dispatches. Level 0 comes
 * from the depth image sampled on unit 0. Later levels read the one before through one image unit
 * and write their own through another, so the dispatches must run in ascending order.
 */
#include "engine/renderer/material/DepthPyramid.h"

#include <algorithm>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr GLuint kInputUnit = 1;
constexpr GLuint kOutputUnit = 2;
constexpr int kGroupSize = 8;

// Rounds up so a partial group still covers the edge: 1280 gives 160 groups, 1281 gives 161.
GLuint Groups(int size) { return GLuint((size + kGroupSize - 1) / kGroupSize); }

void BindLevel(GLuint unit, const image_t& image, int level, GLenum access) {
  glBindImageTexture(unit, image.glTexture, level, GL_FALSE, 0, access, GL_R32F);
}

}  // namespace

// A 1280 x 720 image at level 10 is 1 x 1, though 720 >> 10 is 0.
int R_DepthPyramidLevelSize(int size, int level) { return std::max(1, size >> level); }

void RB_BuildDepthPyramid(image_t& depth, image_t& pyramid, int levels) {
  GLShader_depthReduction* program = gl_depthReductionShader;
  if (program == nullptr) return;
  program->BindProgram(0);
  // The compute programs sample what is bound to the unit, bindless textures or not.
  GL_SelectTexture(0);
  GL_Bind(&depth);
  BindLevel(kOutputUnit, pyramid, 0, GL_WRITE_ONLY);
  program->u_InitialDepthLevel::SetValue(true);
  program->u_ViewWidth::SetValue(uint32_t(pyramid.width));
  program->u_ViewHeight::SetValue(uint32_t(pyramid.height));
  glDispatchCompute(Groups(pyramid.width), Groups(pyramid.height), 1);
  // The next dispatch loads these texels as an image and could read stale ones without the
  // barrier.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

  program->u_InitialDepthLevel::SetValue(false);
  for (int level = 1; level < levels; ++level) {
    const int width = R_DepthPyramidLevelSize(pyramid.width, level);
    const int height = R_DepthPyramidLevelSize(pyramid.height, level);
    BindLevel(kInputUnit, pyramid, level - 1, GL_READ_ONLY);
    BindLevel(kOutputUnit, pyramid, level, GL_WRITE_ONLY);
    program->u_ViewWidth::SetValue(uint32_t(width));
    program->u_ViewHeight::SetValue(uint32_t(height));
    glDispatchCompute(Groups(width), Groups(height), 1);
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  }
  glBindImageTexture(kInputUnit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
  glBindImageTexture(kOutputUnit, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
}
