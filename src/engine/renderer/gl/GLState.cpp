/*
 * Turns render-state words, matrices, bindings and clear values into GL calls, skipping those
 * whose value glState or the per-unit texture list already holds. A cached setter compares first
 * and then updates both the cache and GL, so state changed around the setters leaves the cache
 * stale and a later call may be wrongly skipped. GL_SetDefaultState must run before textures are
 * bound, since it sizes the texture list and brings cache and GL into agreement. Sampler binds
 * take one of two paths: cached binds per unit, or bindless handles whose textures are kept in
 * residentTextures.
 */
#include "engine/renderer/gl/GLState.h"

#include <algorithm>
#include <optional>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

GLState glState;
std::vector<Texture*> residentTextures;
MaterialSystemHooks materialSystemHooks;

namespace {

constexpr GLuint kVertexAttributes = 7;
constexpr GLuint kColorAttribute = 3;

struct BlendFactor {
  uint32_t bits;
  GLenum factor;
};

constexpr BlendFactor kSourceFactors[] = {
    {GLS_SRCBLEND_ZERO, GL_ZERO},
    {GLS_SRCBLEND_ONE, GL_ONE},
    {GLS_SRCBLEND_DST_COLOR, GL_DST_COLOR},
    {GLS_SRCBLEND_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_DST_COLOR},
    {GLS_SRCBLEND_SRC_ALPHA, GL_SRC_ALPHA},
    {GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {GLS_SRCBLEND_DST_ALPHA, GL_DST_ALPHA},
    {GLS_SRCBLEND_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
    {GLS_SRCBLEND_ALPHA_SATURATE, GL_SRC_ALPHA_SATURATE},
};

constexpr BlendFactor kDestinationFactors[] = {
    {GLS_DSTBLEND_ZERO, GL_ZERO},
    {GLS_DSTBLEND_ONE, GL_ONE},
    {GLS_DSTBLEND_SRC_COLOR, GL_SRC_COLOR},
    {GLS_DSTBLEND_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
    {GLS_DSTBLEND_SRC_ALPHA, GL_SRC_ALPHA},
    {GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {GLS_DSTBLEND_DST_ALPHA, GL_DST_ALPHA},
    {GLS_DSTBLEND_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
};

// The factor of a field with exactly one listed bit set; none otherwise (GL_ZERO is 0 itself).
template <std::size_t N>
std::optional<GLenum> BlendFactorOf(const BlendFactor (&table)[N], uint32_t field) {
  for (const BlendFactor& entry : table) {
    if (entry.bits == field) return entry.factor;
  }
  return std::nullopt;
}

// No depth bit, as in GLS_DEFAULT, means GL_LEQUAL, and so does a combination of them, because
// only single-bit values match a case.
GLenum DepthFuncOf(uint32_t stateBits) {
  switch (stateBits & GLS_DEPTHFUNC_BITS) {
    case GLS_DEPTHFUNC_LESS:
      return GL_LESS;
    case GLS_DEPTHFUNC_EQUAL:
      return GL_EQUAL;
    case GLS_DEPTHFUNC_ALWAYS:
      return GL_ALWAYS;
    default:
      return GL_LEQUAL;
  }
}

void GL_DepthFunc(GLenum func) {
  if (glState.depthFunc == func) return;
  glState.depthFunc = func;
  glDepthFunc(func);
}

void GL_DepthMask(bool mask) {
  if (glState.depthMask == mask) return;
  glState.depthMask = mask;
  glDepthMask(mask ? GL_TRUE : GL_FALSE);
}

void GL_FrontFace(GLenum mode) {
  if (glState.frontFace == mode) return;
  glState.frontFace = mode;
  glFrontFace(mode);
}

void GL_BlendFunc(GLenum source, GLenum destination) {
  if (glState.blendSrc == source && glState.blendDst == destination) return;
  glState.blendSrc = source;
  glState.blendDst = destination;
  glBlendFunc(source, destination);
}

void GL_ClearDepth(double depth) {
  if (glState.clearDepth == depth) return;
  glState.clearDepth = depth;
  glClearDepth(depth);
}

void GL_ClearStencil(int value) {
  if (glState.clearStencil == value) return;
  glState.clearStencil = value;
  glClearStencil(value);
}

// The two fields must both be set or both be empty: GLS_SRCBLEND_ONE alone leaves a destination
// field of 0, which no entry matches, and drops.
void ApplyBlendBits(uint32_t stateBits) {
  if ((stateBits & GLS_BLEND_BITS) == 0) {
    // The cached factors stay as they are; GL keeps them while blending is off, so turning it on
    // again with the same pair needs no glBlendFunc.
    glDisable(GL_BLEND);
    return;
  }
  std::optional<GLenum> source = BlendFactorOf(kSourceFactors, stateBits & GLS_SRCBLEND_BITS);
  if (!source) Sys::Drop("GL_State: invalid src blend state bits");
  std::optional<GLenum> destination =
      BlendFactorOf(kDestinationFactors, stateBits & GLS_DSTBLEND_BITS);
  if (!destination) Sys::Drop("GL_State: invalid dst blend state bits");
  glEnable(GL_BLEND);
  GL_BlendFunc(*source, *destination);
}

// Makes the texture resident, evicting the most recently made resident ones first while the
// driver has no room for it.
GLuint64 MakeResident(image_t& image) {
  Texture& texture = *image.texture;
  // The flag also keeps a texture from entering the list twice.
  if (texture.resident) return texture.bindlessHandle;
  residentTextures.push_back(&texture);
  if (!texture.hasBindlessHandle) texture.GenBindlessHandle();
  glMakeTextureHandleResidentARB(texture.bindlessHandle);
  texture.resident = true;
  // The texture itself is last in the list; eviction walks the others from the end.
  for (std::size_t next = residentTextures.size() - 1;;) {
    // With the list A, B, T and no room for T, the first failure evicts B and leaves A, T; the
    // second evicts A and leaves T alone at index 0, where another failure drops.
    if (glIsTextureHandleResidentARB(texture.bindlessHandle)) {
      GL_CheckErrors(__FILE__, __LINE__);
      return texture.bindlessHandle;
    }
    if (next == 0) Sys::Drop("No texture space available");
    --next;
    Texture* evicted = residentTextures[next];
    glMakeTextureHandleNonResidentARB(evicted->bindlessHandle);
    evicted->resident = false;
    residentTextures.erase(residentTextures.begin() + std::ptrdiff_t(next));
    if (materialSystemHooks.textureEvicted != nullptr) materialSystemHooks.textureEvicted(evicted);
    glMakeTextureHandleResidentARB(texture.bindlessHandle);
  }
}

// Works on the current level only; both loaders call it after each change, which keeps the product
// in step with its factors.
void RecomputeModelViewProjection() {
  int level = glState.stackIndex;
  MatrixMultiply(glState.projectionMatrix[level], glState.modelViewMatrix[level],
                 glState.modelViewProjectionMatrix[level]);
}

}  // namespace

void GL_State(uint32_t stateBits) {
  // Locked bits are removed from the difference. Going from GLS_DEFAULT (0xA0000) to 0x24010,
  // depth writes with alpha blending, gives 0x84010: blending and the depth test change. With
  // GLS_DEPTHTEST_DISABLE locked it gives 0x4010, and the depth test stays off.
  uint32_t changed = (stateBits ^ glState.glStateBits) & ~glState.glStateBitsMask;
  if (changed == 0) return;
  if (changed & GLS_DEPTHFUNC_BITS) GL_DepthFunc(DepthFuncOf(stateBits));
  if (changed & GLS_BLEND_BITS) ApplyBlendBits(stateBits);
  if (changed & GLS_COLORMASK_BITS) {
    GL_ColorMask(!(stateBits & GLS_REDMASK_FALSE), !(stateBits & GLS_GREENMASK_FALSE),
                 !(stateBits & GLS_BLUEMASK_FALSE), !(stateBits & GLS_ALPHAMASK_FALSE));
  }
  if (changed & GLS_DEPTHMASK_TRUE) GL_DepthMask((stateBits & GLS_DEPTHMASK_TRUE) != 0);
  if (changed & GLS_POLYMODE_LINE) {
    GL_PolygonMode((stateBits & GLS_POLYMODE_LINE) != 0 ? GL_LINE : GL_FILL);
  }
  if (changed & GLS_DEPTHTEST_DISABLE) {
    if (stateBits & GLS_DEPTHTEST_DISABLE) {
      glDisable(GL_DEPTH_TEST);
    } else {
      glEnable(GL_DEPTH_TEST);
    }
  }
  // Flipping just the changed bits leaves locked ones at their old value in the stored word.
  // Alpha-test bits are recorded here too, although no GL call above belongs to them.
  glState.glStateBits ^= changed;
}

void GL_Cull(int cullType) {
  // Each mirror reverses the winding of triangles on screen, so an odd count makes clockwise the
  // front. This comes before the early return because the parity can change between views while
  // the cull type does not.
  GL_FrontFace(backEnd.viewParms.reflectionCount % 2 != 0 ? GL_CW : GL_CCW);
  if (glState.faceCulling == cullType) return;
  if (cullType == CT_TWO_SIDED) {
    glDisable(GL_CULL_FACE);
  } else {
    if (glState.faceCulling == CT_TWO_SIDED) glEnable(GL_CULL_FACE);
    glCullFace(cullType == CT_BACK_SIDED ? GL_BACK : GL_FRONT);
  }
  glState.faceCulling = cullType;
}

void GL_PolygonOffset(float factor, float units) {
  if (glState.polygonOffsetFactor == factor && glState.polygonOffsetUnits == units) return;
  glState.polygonOffsetFactor = factor;
  glState.polygonOffsetUnits = units;
  glPolygonOffset(factor, units);
}

void GL_PolygonMode(GLenum mode) {
  if (glState.polygonFace == GL_FRONT_AND_BACK && glState.polygonMode == mode) return;
  glState.polygonFace = GL_FRONT_AND_BACK;
  glState.polygonMode = mode;
  glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void GL_ClearColor(float red, float green, float blue) {
  if (glState.clearColorRed == red && glState.clearColorGreen == green &&
      glState.clearColorBlue == blue && glState.clearColorAlpha == 1.0f) {
    return;
  }
  glState.clearColorRed = red;
  glState.clearColorGreen = green;
  glState.clearColorBlue = blue;
  glState.clearColorAlpha = 1.0f;
  glClearColor(red, green, blue, 1.0f);
}

void GL_ColorMask(bool red, bool green, bool blue, bool alpha) {
  if (glState.colorMaskRed == red && glState.colorMaskGreen == green &&
      glState.colorMaskBlue == blue && glState.colorMaskAlpha == alpha) {
    return;
  }
  glState.colorMaskRed = red;
  glState.colorMaskGreen = green;
  glState.colorMaskBlue = blue;
  glState.colorMaskAlpha = alpha;
  glColorMask(red, green, blue, alpha);
}

void GL_DrawBuffer(GLenum buffer) {
  if (glState.drawBuffer == buffer) return;
  glState.drawBuffer = buffer;
  glDrawBuffer(buffer);
}

void GL_Viewport(int x, int y, int width, int height) {
  const GLRect box{x, y, width, height};
  // A cleared cache holds an empty box while a new context starts with one of the window's size,
  // so the first real box is passed on.
  if (glState.viewport == box) return;
  glState.viewport = box;
  glViewport(x, y, width, height);
}

void GL_Scissor(int x, int y, int width, int height) {
  const GLRect box{x, y, width, height};
  if (glState.scissor == box) return;
  glState.scissor = box;
  glScissor(x, y, width, height);
}

void GL_LoadProjectionMatrix(const matrix_t m) {
  if (MatrixCompare(glState.projectionMatrix[glState.stackIndex], m)) return;
  MatrixCopy(m, glState.projectionMatrix[glState.stackIndex]);
  RecomputeModelViewProjection();
}

void GL_LoadModelViewMatrix(const matrix_t m) {
  if (MatrixCompare(glState.modelViewMatrix[glState.stackIndex], m)) return;
  MatrixCopy(m, glState.modelViewMatrix[glState.stackIndex]);
  RecomputeModelViewProjection();
}

// Moves the index and copies nothing: the new level holds whatever matrices it last had, so load
// both before relying on them. From level 0, four pushes reach level 4 and a fifth overflows.
void GL_PushMatrix() {
  if (++glState.stackIndex >= kMatrixStackDepth) {
    glState.stackIndex = kMatrixStackDepth - 1;
    Sys::Drop("GL_PushMatrix: stack overflow = %i", glState.stackIndex);
  }
}

void GL_PopMatrix() {
  if (--glState.stackIndex < 0) {
    glState.stackIndex = 0;
    Sys::Drop("GL_PopMatrix: stack underflow = %i", glState.stackIndex);
  }
}

void GL_BindProgram(ShaderProgram* program) {
  if (program == nullptr) {
    GL_BindNullProgram();
    return;
  }
  // Records are compared, not GL names, so a program given a new GL name while current must be
  // unbound first for the new one to be used.
  if (glState.currentProgram == program) return;
  glUseProgram(program->program);
  glState.currentProgram = program;
}

void GL_BindNullProgram() {
  GL_LogComment("--- GL_BindNullProgram ---\n");
  if (glState.currentProgram == nullptr) return;
  glUseProgram(0);
  glState.currentProgram = nullptr;
}

void GL_SelectTexture(int unit) {
  if (glState.currenttmu == unit) return;
  if (unit < 0 || unit >= glConfigExt.maxTextureUnits) {
    Sys::Drop("GL_SelectTexture: unit = %i", unit);
  }
  glActiveTexture(GL_TEXTURE0 + GLenum(unit));
  GL_LogComment("glActiveTexture( GL_TEXTURE%i )\n", unit);
  glState.currenttmu = unit;
}

namespace {

void BindTextureName(image_t* image, GLuint texnum) {
  if (glConfigExt.usingBindlessTextures) {
    // Bindless samplers need no unit: the texture is bound on unit 0 only to be changed.
    glActiveTexture(GL_TEXTURE0);
    // The unit was switched without GL_SelectTexture, so the cache must be told, or a later select
    // could skip a switch it needs.
    glState.currenttmu = 0;
    rendererGlobals.currentTextures[0] = texnum;
    glBindTexture(image->glTarget, texnum);
    return;
  }
  // One name is kept per unit, whatever the target. The active unit must not be -1 here, which
  // GL_SetDefaultState ensures by selecting unit 0.
  GLuint& bound = rendererGlobals.currentTextures[std::size_t(glState.currenttmu)];
  if (bound == texnum) return;
  image->lastUseFrame = backEnd.frameCount;
  bound = texnum;
  glBindTexture(image->glTarget, texnum);
}

}  // namespace

void GL_Bind(image_t* image) {
  if (image == nullptr) {
    Log::Warn("GL_Bind: NULL image");
    image = rendererGlobals.defaultImage;
  }
  GL_LogComment("--- GL_Bind( %s ) ---\n", image->name);
  GLuint texnum = image->glTexture;
  if (r_nobind->integer != 0 && rendererGlobals.blackImage != nullptr) {
    texnum = rendererGlobals.blackImage->glTexture;
  }
  BindTextureName(image, texnum);
}

// Uses whichever unit is active, or unit 0 with bindless textures, and replaces what was bound
// there.
void GL_BindToChange(image_t* image) { BindTextureName(image, image->glTexture); }

void GL_Unbind(image_t* image) {
  GL_LogComment("--- GL_Unbind() ---\n");
  rendererGlobals.currentTextures[std::size_t(glState.currenttmu)] = 0;
  glBindTexture(image->glTarget, 0);
}

GLuint64 GL_BindToTMU(int unit, image_t* image) {
  if (image == nullptr) {
    Log::Warn("GL_BindToTMU: NULL image");
    image = rendererGlobals.defaultImage;
  }
  if (glConfigExt.usingBindlessTextures) {
    MaterialSystemHooks& hooks = materialSystemHooks;
    if (hooks.generatingDrawCommand) {
      if (hooks.numDrawCommandTextures == kMaxDrawCommandTextures) {
        Sys::Drop("Exceeded max DrawCommand textures");
      }
      // Each call adds an entry, even for a texture already listed, so repeated samplers count
      // towards the limit. Nothing is made resident on this path.
      hooks.drawCommandTextures[hooks.numDrawCommandTextures++] = image->texture;
      // The handle goes into the material's record before the texture is first made resident.
      Texture& texture = *image->texture;
      return texture.hasBindlessHandle ? texture.bindlessHandle : texture.GenBindlessHandle();
    }
    return MakeResident(*image);
  }
  if (unit < 0 || unit >= glConfigExt.maxTextureUnits) {
    Sys::Drop("GL_BindToTMU: unit %i is out of range\n", unit);
  }
  // When the texture is already there the active unit is left alone, so a caller cannot count on
  // this unit being active afterwards. Under r_nobind the list holds the black texture's name, so
  // another image fails this test and BindTextureName does the skipping.
  if (rendererGlobals.currentTextures[std::size_t(unit)] != image->glTexture) {
    GL_SelectTexture(unit);
    GL_Bind(image);
  }
  return 0;
}

void GL_BindImageForLoad(GLuint unit, const image_t* image, GLenum format) {
  glBindImageTexture(unit, image->glTexture, 0, GL_TRUE, 0, GL_READ_ONLY, format);
}

void GL_SetOverdrawStencil(bool on) {
  if (!on) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  glStencilMask(~0u);
  GL_ClearStencil(0);
  glStencilFunc(GL_ALWAYS, 0, ~0u);
  // The stencil test always passes, so both depth outcomes increment: three fragments on a pixel
  // count 3 even if two are hidden. GL_INCR stops at the largest stencil value instead of
  // wrapping.
  glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
}

void GL_CreateVertexArray() {
  // A core context cannot draw with vertex array 0; in other contexts the field stays 0 and
  // GL_DeleteVertexArray does nothing.
  if (!glConfigExt.glCoreProfile) return;
  glGenVertexArrays(1, &glState.vertexArray);
  glBindVertexArray(glState.vertexArray);
}

void GL_DeleteVertexArray() {
  if (glState.vertexArray == 0) return;
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &glState.vertexArray);
  glState.vertexArray = 0;
}

void GL_DisableVertexAttribArrays() {
  for (GLuint attribute = 0; attribute < kVertexAttributes; ++attribute) {
    glDisableVertexAttribArray(attribute);
  }
}

void GL_ClearWindow(float red, float green, float blue) {
  glClearColor(red, green, blue, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GL_SetDefaultState() {
  GL_LogComment("--- GL_SetDefaultState ---\n");
  // The window's light-tile steps and vertex array outlive the cached state.
  GLState kept = glState;
  glState = {};
  glState.tileStep[0] = kept.tileStep[0];
  glState.tileStep[1] = kept.tileStep[1];
  glState.vertexArray = kept.vertexArray;

  // The cleared cache reads as CT_FRONT_SIDED, which culls GL_FRONT; setting that face makes the
  // cache true before GL_Cull turns culling off.
  glCullFace(GL_FRONT);
  GL_Cull(CT_TWO_SIDED);
  glVertexAttrib4f(kColorAttribute, 1.0f, 1.0f, 1.0f, 1.0f);
  GL_CheckErrors(__FILE__, __LINE__);

  // Needs maxTextureUnits to be known already: with 0 units the GL_SelectTexture below drops. The
  // -1 matches no unit, so that select is not skipped.
  rendererGlobals.currentTextures.assign(std::size_t(std::max(glConfigExt.maxTextureUnits, 0)), 0);
  glState.currenttmu = -1;
  GL_SelectTexture(0);
  GL_DepthFunc(GL_LEQUAL);
  // The word is stored without GL_State, so the separate calls in this function must bring GL to
  // the same values: depth writes on, depth test and blending off, filled polygons, all colour
  // channels written.
  glState.glStateBits = GLS_DEFAULT;
  glState.vertexAttribsInterpolation = -1.0f;
  GL_CheckErrors(__FILE__, __LINE__);

  glUseProgram(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glFboFuncs.bindFramebuffer(GL_FRAMEBUFFER, 0);
  glFboFuncs.bindRenderbuffer(GL_RENDERBUFFER, 0);
  GL_CheckErrors(__FILE__, __LINE__);

  GL_PolygonMode(GL_FILL);
  GL_DepthMask(true);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  // The cleared cache differs from these values, so their setters call the GL; only the clear
  // stencil value starts where the cache does.
  GL_ColorMask(true, true, true, true);
  GL_ClearColor(0.0f, 0.0f, 0.0f);
  GL_ClearDepth(1.0);
  glState.clearStencil = -1;
  GL_ClearStencil(0);
  GL_DrawBuffer(GL_BACK);
  // glClear obeys the write masks, so depth and colour writes have to be on by now.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  GL_CheckErrors(__FILE__, __LINE__);

  // Identity in all three stacks satisfies the product rule at every level. The loaders skip equal
  // matrices, so a first load of identity relies on the product being right already.
  for (int level = 0; level < kMatrixStackDepth; ++level) {
    MatrixIdentity(glState.modelViewMatrix[level]);
    MatrixIdentity(glState.projectionMatrix[level]);
    MatrixIdentity(glState.modelViewProjectionMatrix[level]);
  }
}
