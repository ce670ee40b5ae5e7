// The GL state cache: the last value given to GL for the state the renderer changes often, so that
// setters skip calls that would change nothing. It holds the render-state word that materials and
// back-end passes describe blending, depth and colour writes with, the back end's matrix stack,
// texture units and texture binding (with bindless handles) and program binding.
//
// Only the thread that holds the context calls it.
#pragma once

#include <cstdint>

#include "engine/core/MathMatrix.h"
#include "engine/renderer/gl/GLLoader.h"

struct FBO;
struct IBO;
struct ShaderProgram;
struct VBO;
struct image_t;

// The render-state word.
constexpr uint32_t GLS_SRCBLEND_ZERO = 0x1;
constexpr uint32_t GLS_SRCBLEND_ONE = 0x2;
constexpr uint32_t GLS_SRCBLEND_DST_COLOR = 0x4;
constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_DST_COLOR = 0x8;
constexpr uint32_t GLS_SRCBLEND_SRC_ALPHA = 0x10;
constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA = 0x20;
constexpr uint32_t GLS_SRCBLEND_DST_ALPHA = 0x40;
constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_DST_ALPHA = 0x80;
constexpr uint32_t GLS_SRCBLEND_ALPHA_SATURATE = 0x100;
constexpr uint32_t GLS_SRCBLEND_BITS = 0x1ff;
constexpr uint32_t GLS_DSTBLEND_ZERO = 0x200;
constexpr uint32_t GLS_DSTBLEND_ONE = 0x400;
constexpr uint32_t GLS_DSTBLEND_SRC_COLOR = 0x800;
constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_SRC_COLOR = 0x1000;
constexpr uint32_t GLS_DSTBLEND_SRC_ALPHA = 0x2000;
constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA = 0x4000;
constexpr uint32_t GLS_DSTBLEND_DST_ALPHA = 0x8000;
constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_DST_ALPHA = 0x10000;
constexpr uint32_t GLS_DSTBLEND_BITS = 0x1fe00;
constexpr uint32_t GLS_BLEND_BITS = GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS;
constexpr uint32_t GLS_DEPTHMASK_TRUE = 0x20000;
constexpr uint32_t GLS_POLYMODE_LINE = 0x40000;
constexpr uint32_t GLS_DEPTHTEST_DISABLE = 0x80000;
constexpr uint32_t GLS_DEPTHFUNC_LESS = 0x100000;
constexpr uint32_t GLS_DEPTHFUNC_EQUAL = 0x200000;
constexpr uint32_t GLS_DEPTHFUNC_ALWAYS = 0x400000;
constexpr uint32_t GLS_DEPTHFUNC_BITS = 0x700000;
// The alpha test (bits 23 to 25), which the programs take as a uniform.
constexpr uint32_t GLS_ATEST_BITS = 0x3800000;
constexpr uint32_t GLS_REDMASK_FALSE = 0x4000000;
constexpr uint32_t GLS_GREENMASK_FALSE = 0x8000000;
constexpr uint32_t GLS_BLUEMASK_FALSE = 0x10000000;
constexpr uint32_t GLS_ALPHAMASK_FALSE = 0x20000000;
constexpr uint32_t GLS_COLORMASK_BITS = 0x3c000000;
// Depth writes on, depth test off: the word every context starts from.
constexpr uint32_t GLS_DEFAULT = GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE;

// Face culling (GL_Cull).
enum : int { CT_FRONT_SIDED = 0, CT_TWO_SIDED = 1, CT_BACK_SIDED = 2 };

constexpr int kMatrixStackDepth = 5;
constexpr int kColorGradingSlots = 4;

// A viewport or scissor box in window pixels.
struct GLRect {
  int x, y, width, height;
  bool operator==(const GLRect&) const = default;
};

struct GLState {
  GLenum blendSrc, blendDst;
  float clearColorRed, clearColorGreen, clearColorBlue, clearColorAlpha;
  double clearDepth;
  int clearStencil;
  bool colorMaskRed, colorMaskGreen, colorMaskBlue, colorMaskAlpha;
  GLenum depthFunc;
  bool depthMask;
  GLenum drawBuffer;
  GLenum frontFace;
  int faceCulling;
  GLenum polygonFace, polygonMode;
  GLRect scissor;
  GLRect viewport;
  float polygonOffsetFactor, polygonOffsetUnits;
  // 16 / vidWidth and 16 / vidHeight: one light tile in normalised device units.
  float tileStep[2];
  int currenttmu;
  // Level 0..4 of three stacks; modelViewProjection is always projection x model-view.
  int stackIndex;
  matrix_t modelViewMatrix[kMatrixStackDepth];
  matrix_t projectionMatrix[kMatrixStackDepth];
  matrix_t modelViewProjectionMatrix[kMatrixStackDepth];
  // glFinish ran in this frame.
  bool finishCalled;
  // The colour table last loaded into each slot of the colour-grading image; kept across frames.
  image_t* colorGradingSlots[kColorGradingSlots];
  // The render-state word, and the bits a pass holds fixed whatever later words say (it resets
  // the mask to 0 when it ends).
  uint32_t glStateBits;
  uint32_t glStateBitsMask;
  // Enabled attribute arrays, and the attributes whose pointer is set for the current buffer.
  uint32_t vertexAttribsState;
  uint32_t vertexAttribPointersSet;
  // -1 when the bound buffer is not animated.
  float vertexAttribsInterpolation;
  int vertexAttribsOldFrame;
  int vertexAttribsNewFrame;
  ShaderProgram* currentProgram;
  FBO* currentFBO;
  VBO* currentVBO;
  IBO* currentIBO;
  // The one vertex-array object a core context needs, bound for its whole life; 0 when none.
  GLuint vertexArray;
};
extern GLState glState;

// Applies the groups of bits that changed, except those under the lock mask. Blend fields that
// are not one listed factor drop the game.
void GL_State(uint32_t stateBits);
// CT_*; the front face follows the mirror parity of the view being drawn.
void GL_Cull(int cullType);
void GL_PolygonOffset(float factor, float units);
// For GL_FRONT_AND_BACK.
void GL_PolygonMode(GLenum mode);
// Alpha is always 1.
void GL_ClearColor(float red, float green, float blue);
void GL_ColorMask(bool red, bool green, bool blue, bool alpha);
void GL_DrawBuffer(GLenum buffer);
void GL_Viewport(int x, int y, int width, int height);
void GL_Scissor(int x, int y, int width, int height);

// Replace the current level of a stack when the matrix differs, and recompute its
// model-view-projection matrix.
void GL_LoadProjectionMatrix(const matrix_t m);
void GL_LoadModelViewMatrix(const matrix_t m);
// Past level 4 or below 0 the index is clamped and the game dropped.
void GL_PushMatrix();
void GL_PopMatrix();

// Null is GL_BindNullProgram.
void GL_BindProgram(ShaderProgram* program);
void GL_BindNullProgram();

// A unit outside the texture units drops the game.
void GL_SelectTexture(int unit);
// Binds on the active unit; a null image warns and binds the default image. With r_nobind the
// black image is bound in its place.
void GL_Bind(image_t* image);
// Binds the image's own texture, whatever r_nobind says, so that it can be uploaded or changed.
void GL_BindToChange(image_t* image);
void GL_Unbind(image_t* image);
// Binds the image for a sampler on unit; with bindless textures makes it resident instead and
// returns its handle, else returns 0.
GLuint64 GL_BindToTMU(int unit, image_t* image);
// Binds every layer of the image's level 0 for image loads of that format on the image unit.
void GL_BindImageForLoad(GLuint unit, const image_t* image, GLenum format);

// The stencil set-up that counts how often each pixel is drawn ("r_measureOverdraw"), or its end.
void GL_SetOverdrawStencil(bool on);

// With a core-profile context, creates and binds the vertex-array object.
void GL_CreateVertexArray();
void GL_DeleteVertexArray();

// Turns off the vertex attribute arrays the renderer uses (0 to 6).
void GL_DisableVertexAttribArrays();

// Clears the window's framebuffer to an opaque colour: its first picture.
void GL_ClearWindow(float red, float green, float blue);

// Sets the state every new context starts from and fills the cache with it.
void GL_SetDefaultState();
