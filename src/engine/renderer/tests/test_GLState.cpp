// The GL state cache on a started renderer: what it sets is read back from the GL, and the calls it
// skips are counted.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/GLCallCounter.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

using TestSupport::GLCall;
using TestSupport::GLCalls;

// Reads one integer of GL state. The value starts at 0, so a query the GL rejects also reads as 0,
// and a test that must tell the two apart starts from another value and queries by itself. Use it
// only for names with a single value: GL_VIEWPORT writes four and GL_POLYGON_MODE two, which would
// run past the one GLint.
GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// The same for a single flag. GL_COLOR_WRITEMASK returns four and is read into an array instead.
bool Boolean(GLenum name) {
  GLboolean value = GL_FALSE;
  glGetBooleanv(name, &value);
  return value == GL_TRUE;
}

// Each test drives the cache through its GL_ functions, then compares three views: what glGet
// reports, what glState holds, and how many GL calls were made. The glGet queries themselves do
// not show up in AllGLCalls, so a read may stand between a setter and the count.
class GLStateCache : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
    // Counting is set up after the start and begins at zero, so the calls that brought the context
    // to its default state are left out.
    TestSupport::CountLoadedGLCalls();
    TestSupport::ResetGLCalls();
  }
  void TearDown() override {
    // The lock mask and the mirror count are globals that tests set. A mask left behind would make
    // later GL_State calls ignore bits, and a count left at 1 would flip the front face.
    glState.glStateBitsMask = 0;
    backEnd.viewParms.reflectionCount = 0;
    RendererTest::TearDown();
  }
};

// The cache skips a call when its own copy already matches, so the copy and the context must agree
// from the first frame. Several expected values are not the GL's own defaults, such as the enabled
// scissor test, GL_LEQUAL and GL_FRONT culling, which shows that the start really set them.
TEST_F(GLStateCache, ContextsStartFromTheDefaultState) {
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_TRUE(Boolean(GL_DEPTH_WRITEMASK));
  EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
  EXPECT_EQ(Integer(GL_DRAW_BUFFER), GL_BACK);
  EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  std::array<GLfloat, 4> clear{};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
  EXPECT_EQ(clear, (std::array<GLfloat, 4>{0, 0, 0, 1}));
  // An attribute without an enabled array takes this current value. The GL starts it at 0, 0, 0,
  // 1, which would draw black.
  std::array<GLfloat, 4> color{};
  glGetVertexAttribfv(ATTR_INDEX_COLOR, GL_CURRENT_VERTEX_ATTRIB, color.data());
  EXPECT_EQ(color, (std::array<GLfloat, 4>{1, 1, 1, 1}));
  EXPECT_EQ(glState.glStateBits, GLS_DEFAULT);
  EXPECT_EQ(rendererGlobals.currentTextures.size(), std::size_t(glConfigExt.maxTextureUnits));
  EXPECT_EQ(glState.stackIndex, 0);
  // Index 4 is the last of the five stack levels, so the identity reaches the whole stack and not
  // only the level in use.
  EXPECT_TRUE(MatrixCompare(glState.modelViewProjectionMatrix[4], matrixIdentity));
}

TEST_F(GLStateCache, TheStateWordChangesOnlyTheGroupsThatChanged) {
  GL_State(glState.glStateBits);
  EXPECT_EQ(TestSupport::AllGLCalls(), 0);

  // Only the color mask differs from the default word, so one glColorMask covers both the red and
  // the alpha bit.
  GL_State(GLS_DEFAULT | GLS_REDMASK_FALSE | GLS_ALPHAMASK_FALSE);
  EXPECT_EQ(TestSupport::AllGLCalls(), 1);
  EXPECT_EQ(GLCalls(GLCall::ColorMask), 1);
  std::array<GLboolean, 4> mask{};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());
  EXPECT_EQ(mask, (std::array<GLboolean, 4>{GL_FALSE, GL_TRUE, GL_TRUE, GL_FALSE}));

  constexpr uint32_t kAlphaBlend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
  // The two depth bits have opposite senses. Leaving out GLS_DEPTHTEST_DISABLE turns the test on,
  // while leaving out GLS_DEPTHMASK_TRUE turns writing off. The word replaces the old one as a
  // whole, so the color mask bits of the last call are gone too.
  GL_State(kAlphaBlend | GLS_DEPTHFUNC_EQUAL | GLS_POLYMODE_LINE);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_EQUAL);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(Boolean(GL_DEPTH_WRITEMASK));
  std::array<GLint, 2> polygonMode{};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode.data());
  EXPECT_EQ(polygonMode[0], GL_LINE);

  TestSupport::ResetGLCalls();
  // The same word plus one bit: blending, depth function and polygon mode must not be sent again.
  GL_State(kAlphaBlend | GLS_DEPTHFUNC_EQUAL | GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
  EXPECT_EQ(TestSupport::AllGLCalls(), 1);
  EXPECT_EQ(GLCalls(GLCall::DepthMask), 1);
  // A word without blend factors means blending off, and one without GLS_POLYMODE_LINE means
  // filled polygons.
  GL_State(GLS_DEPTHFUNC_ALWAYS | GLS_DEPTHTEST_DISABLE);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_ALWAYS);
  glGetIntegerv(GL_POLYGON_MODE, polygonMode.data());
  EXPECT_EQ(polygonMode[0], GL_FILL);

  // Blending on again with the factors it had enables it without setting them.
  TestSupport::ResetGLCalls();
  // The word before this one had no factors at all, so a comparison with it alone would set them
  // again. The factors have to be compared with those last given to the GL, which stay in the
  // context while blending is off.
  GL_State(kAlphaBlend | GLS_DEPTHFUNC_ALWAYS | GLS_DEPTHTEST_DISABLE);
  EXPECT_EQ(GLCalls(GLCall::Enable), 1);
  EXPECT_EQ(GLCalls(GLCall::BlendFunc), 0);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

// Blending needs exactly one factor on each side. A missing one and a combination of two must both
// drop, with the message naming the side at fault.
TEST_F(GLStateCache, BlendFieldsMustNameOneFactor) {
  struct Case {
    const char* what;
    uint32_t bits;
    const char* drop;
  };
  const Case cases[] = {
      {"a source without a destination", GLS_SRCBLEND_SRC_ALPHA,
       "GL_State: invalid dst blend state bits"},
      {"a destination without a source", GLS_DSTBLEND_ONE,
       "GL_State: invalid src blend state bits"},
      {"two sources", GLS_SRCBLEND_ONE | GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE,
       "GL_State: invalid src blend state bits"},
      {"two destinations", GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DSTBLEND_ZERO,
       "GL_State: invalid dst blend state bits"},
  };
  uint32_t before = glState.glStateBits;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Static, because the lambda below captures nothing and can still reach it.
    static uint32_t bits;
    bits = c.bits | GLS_DEFAULT;
    EXPECT_EQ(TestSupport::DropMessage([] { GL_State(bits); }), c.drop);
    // A rejected word must not be stored: the next GL_State would compare against a state the
    // context never received and skip calls it needs.
    EXPECT_EQ(glState.glStateBits, before);
  }
}

TEST_F(GLStateCache, ZeroIsAFactorOfBothSides) {
  // GL_ZERO is 0: a multiplying blend and a source that is dropped.
  GL_State(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO | GLS_DEPTHTEST_DISABLE);
  // Starting from -1 matters here, as GL_ZERO is 0 and a failed query would otherwise look like
  // the right answer.
  GLint source = -1, destination = -1;
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_BLEND_DST_RGB, &destination);
  EXPECT_EQ(source, GL_DST_COLOR);
  EXPECT_EQ(destination, GL_ZERO);
  // The zero factor needs a bit pattern of its own in the state word. Were it encoded as 0, a zero
  // source would look like no source and be refused.
  GL_State(GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE | GLS_DEPTHTEST_DISABLE);
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  EXPECT_EQ(source, GL_ZERO);
  EXPECT_TRUE(Boolean(GL_BLEND));
}

// While a bit is in glStateBitsMask, GL_State keeps its current value and ignores the one asked
// for. The other bits change as usual.
TEST_F(GLStateCache, LockedBitsKeepTheirValueUntilUnlocked) {
  glState.glStateBitsMask = GLS_DEPTHMASK_TRUE | GLS_COLORMASK_BITS;
  // Asks for depth writes off, red off and GL_LESS. The first two are locked, so only the depth
  // function goes through.
  GL_State(GLS_DEPTHTEST_DISABLE | GLS_REDMASK_FALSE | GLS_DEPTHFUNC_LESS);
  EXPECT_TRUE(Boolean(GL_DEPTH_WRITEMASK));
  std::array<GLboolean, 4> mask{};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());
  EXPECT_EQ(mask[0], GL_TRUE);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS);
  // The cache stores the merged word and not the requested one. With the requested word stored,
  // the identical call after the unlock would find no difference, and depth writes and red would
  // stay on.
  EXPECT_EQ(glState.glStateBits, GLS_DEFAULT | GLS_DEPTHFUNC_LESS);

  glState.glStateBitsMask = 0;
  GL_State(GLS_DEPTHTEST_DISABLE | GLS_REDMASK_FALSE | GLS_DEPTHFUNC_LESS);
  EXPECT_FALSE(Boolean(GL_DEPTH_WRITEMASK));
  glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());
  EXPECT_EQ(mask[0], GL_FALSE);
}

// A mirror reverses the winding of everything seen in it. The cache answers by swapping the front
// face between GL_CCW and GL_CW, so the cull face keeps its meaning.
TEST_F(GLStateCache, CullingFollowsTheMirrorParityOfTheView) {
  GL_Cull(CT_BACK_SIDED);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK);
  EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
  GL_Cull(CT_FRONT_SIDED);
  EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
  TestSupport::ResetGLCalls();
  GL_Cull(CT_FRONT_SIDED);
  EXPECT_EQ(TestSupport::AllGLCalls(), 0);

  // The cull type is unchanged, but the front face now has to flip. Comparing the type alone would
  // skip the call, and setting everything again would count more than one.
  backEnd.viewParms.reflectionCount = 1;
  GL_Cull(CT_FRONT_SIDED);
  EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CW);
  EXPECT_EQ(TestSupport::AllGLCalls(), 1);
  GL_Cull(CT_TWO_SIDED);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(GLStateCache, SettersSkipUnchangedValues) {
  GL_Viewport(1, 2, 30, 40);
  GL_Viewport(1, 2, 30, 40);
  // Two identical calls give one glViewport: the first differs from the viewport set at the start,
  // the second from nothing.
  EXPECT_EQ(GLCalls(GLCall::Viewport), 1);
  std::array<GLint, 4> viewport{};
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  EXPECT_EQ(viewport, (std::array<GLint, 4>{1, 2, 30, 40}));
  GL_DrawBuffer(GL_BACK);
  // The start already chose GL_BACK, so even the first call is skipped. The later total of 2 is
  // the switch to the front and the one back.
  EXPECT_EQ(GLCalls(GLCall::DrawBuffer), 0);
  GL_DrawBuffer(GL_FRONT);
  EXPECT_EQ(Integer(GL_DRAW_BUFFER), GL_FRONT);
  GL_DrawBuffer(GL_BACK);
  EXPECT_EQ(GLCalls(GLCall::DrawBuffer), 2);
}

TEST_F(GLStateCache, TheMatrixStackHoldsFiveLevels) {
  // The projection doubles x and y, the model-view moves by 3, 4, 5. Multiplied one way the
  // translation becomes 6, 8, 5, the other way it stays 3, 4, 5, so swapped factors fail the
  // comparison.
  const matrix_t projection = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const matrix_t modelView = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
  GL_LoadProjectionMatrix(projection);
  GL_LoadModelViewMatrix(modelView);
  matrix_t expected;
  MatrixMultiply(projection, modelView, expected);
  EXPECT_TRUE(MatrixCompare(glState.modelViewProjectionMatrix[0], expected));

  // The stack starts at index 0, so four pushes use up levels 1 to 4. The fifth must drop before
  // the index moves, or the next load would write past the array.
  for (int level = 1; level <= 4; ++level) {
    GL_PushMatrix();
    EXPECT_EQ(glState.stackIndex, level);
  }
  EXPECT_EQ(TestSupport::DropMessage(GL_PushMatrix), "GL_PushMatrix: stack overflow = 4");
  EXPECT_EQ(glState.stackIndex, 4);
  // Four pops lead back to index 0, where the first product must have survived the pushes. One
  // more pop drops and leaves the index at 0.
  for (int level = 3; level >= 0; --level) GL_PopMatrix();
  EXPECT_TRUE(MatrixCompare(glState.modelViewProjectionMatrix[0], expected));
  EXPECT_EQ(TestSupport::DropMessage(GL_PopMatrix), "GL_PopMatrix: stack underflow = 0");
  EXPECT_EQ(glState.stackIndex, 0);
}

TEST_F(GLStateCache, ProgramsAreBoundOnce) {
  ShaderProgram program;
  program.program = glCreateProgram();
  GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
  // The program has to link, since glUseProgram refuses an unlinked one and GL_CURRENT_PROGRAM
  // would stay 0. A vertex shader alone is enough for that.
  const char* source = "#version 150\nvoid main() { gl_Position = vec4(0.0); }\n";
  glShaderSource(vertex, 1, &source, nullptr);
  glCompileShader(vertex);
  glAttachShader(program.program, vertex);
  glLinkProgram(program.program);
  GL_BindProgram(&program);
  GL_BindProgram(&program);
  EXPECT_EQ(GLCalls(GLCall::UseProgram), 1);
  EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), GLint(program.program));
  // A null program and GL_BindNullProgram mean the same state, so the second call is skipped: one
  // bind and one unbind make 2.
  GL_BindProgram(nullptr);
  GL_BindNullProgram();
  EXPECT_EQ(GLCalls(GLCall::UseProgram), 2);
  EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
  // Deleted after the unbind, because the GL only marks a program that is still current and keeps
  // it alive.
  glDeleteProgram(program.program);
  glDeleteShader(vertex);
}

TEST_F(GLStateCache, TexturesAreBoundOnceOnTheirUnit) {
  image_t* defaultImage = rendererGlobals.defaultImage;
  ASSERT_NE(defaultImage, nullptr);
  image_t* other = rendererGlobals.renderTargets.portalRender;
  // A null image is replaced by the default image, with a warning. The result is a bindless
  // handle, hence 0 when textures are bound to units.
  EXPECT_EQ(GL_BindToTMU(3, nullptr), 0u);
  EXPECT_TRUE(capture.Contains("GL_BindToTMU: NULL image"));
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(defaultImage->glTexture));
  // Binding stamps the image with the back end's frame.
  EXPECT_EQ(defaultImage->lastUseFrame, backEnd.frameCount);

  TestSupport::ResetGLCalls();
  GL_BindToTMU(3, defaultImage);
  EXPECT_EQ(TestSupport::AllGLCalls(), 0);
  // The only bind and unit switch since the reset. The binding query below reads the active unit,
  // which is therefore still unit 1.
  GL_BindToTMU(1, other);
  // Unit 3 still holds the image: not even the unit is selected.
  GL_BindToTMU(3, defaultImage);
  EXPECT_EQ(GLCalls(GLCall::BindTexture), 1);
  EXPECT_EQ(GLCalls(GLCall::ActiveTexture), 1);
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(other->glTexture));

  // Works on the active unit 1. The cache must forget the image there as well, so that the next
  // bind is not skipped.
  GL_Unbind(other);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
  GL_Bind(nullptr);
  EXPECT_TRUE(capture.Contains("GL_Bind: NULL image"));
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(defaultImage->glTexture));

  static int units;
  // Valid units run from 0 to units - 1, which makes this the first one out of range.
  units = glConfigExt.maxTextureUnits;
  EXPECT_EQ(TestSupport::DropMessage([] { GL_BindToTMU(units, nullptr); }),
            "GL_BindToTMU: unit " + std::to_string(units) + " is out of range\n");
  EXPECT_EQ(TestSupport::DropMessage([] { GL_SelectTexture(-1); }), "GL_SelectTexture: unit = -1");
}

TEST_F(GLStateCache, AttributePointersAreSetOncePerBuffer) {
  VBO* quad = rendererGlobals.genericVBO;
  ASSERT_NE(quad, nullptr);
  R_BindVBO(quad);
  // The ATTR_ names are bits of a mask, the ATTR_INDEX_ names the attribute slots the GL is asked
  // about.
  GL_VertexAttribPointers(ATTR_POSITION | ATTR_COLOR);
  EXPECT_EQ(GLCalls(GLCall::VertexAttribPointer), 2);
  GLint enabled = 0;
  glGetVertexAttribiv(ATTR_INDEX_COLOR, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 1);
  GLint components = 0;
  glGetVertexAttribiv(ATTR_INDEX_POSITION, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
  EXPECT_EQ(components, 3);

  GL_VertexAttribPointers(ATTR_POSITION | ATTR_COLOR);
  // Dropping color only disables its array. The pointers belong to the buffer that is still bound,
  // so the count stays at 2.
  GL_VertexAttribPointers(ATTR_POSITION);
  EXPECT_EQ(GLCalls(GLCall::VertexAttribPointer), 2);
  glGetVertexAttribiv(ATTR_INDEX_COLOR, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 0);

  // The quad has no q-tangents: the pointer is still set, with a warning.
  GL_VertexAttribPointers(ATTR_POSITION | ATTR_QTANGENT);
  EXPECT_TRUE(capture.Contains("GL_VertexAttribPointers: generic_VBO does not have attr_QTangent"));
  GL_VertexAttribPointers(0);
  R_BindNullVBO();
  EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(TestSupport::DropMessage([] { R_BindVBO(nullptr); }), "R_BindNullVBO: NULL vbo");
  EXPECT_EQ(TestSupport::DropMessage([] { R_BindIBO(nullptr); }), "R_BindIBO: NULL ibo");
}

// Bindless textures: only zink has them.
class BindlessTextures : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // Set before the start, which settles whether bindless textures are used.
    Cvar::SetValue("r_preferBindlessTextures", "on");
    ASSERT_TRUE(Start());
    // A skip here leaves out the test body, but TearDown still runs and puts the cvar back.
    if (!configExt_.usingBindlessTextures) GTEST_SKIP() << "no ARB_bindless_texture";
    TestSupport::CountLoadedGLCalls();
    TestSupport::ResetGLCalls();
  }
  void TearDown() override {
    // The hooks are global. Left on, generatingDrawCommand would make later binds record textures
    // instead of using them.
    materialSystemHooks = {};
    Cvar::SetValue("r_preferBindlessTextures", "off");
    RendererTest::TearDown();
  }
};

TEST_F(BindlessTextures, TexturesAreMadeResidentOnce) {
  image_t* image = rendererGlobals.renderTargets.portalRender;
  // The handle belongs to the texture and not to the unit, so units 5 and 2 get the same one and
  // residency is requested once.
  GLuint64 handle = GL_BindToTMU(5, image);
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(glIsTextureHandleResidentARB(handle));
  EXPECT_EQ(GL_BindToTMU(2, image), handle);
  EXPECT_EQ(GLCalls(GLCall::MakeTextureHandleResident), 1);
  ASSERT_EQ(residentTextures.size(), 1u);
  EXPECT_EQ(residentTextures[0], image->texture);
  // Null stands for the default image here too. It has a handle of its own and becomes the second
  // resident texture.
  EXPECT_NE(GL_BindToTMU(0, nullptr), 0u);
  EXPECT_EQ(residentTextures.size(), 2u);
}

TEST_F(BindlessTextures, BindingSelectsUnitZeroAndTheCacheKnows) {
  GL_SelectTexture(3);
  GL_Bind(rendererGlobals.renderTargets.portalRender);
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  // GL_Bind moved the GL from unit 3 to unit 0. If the cache still held 3, the next
  // GL_SelectTexture(3) would be skipped and later calls would change unit 0.
  EXPECT_EQ(glState.currenttmu, 0);
  TestSupport::ResetGLCalls();
  GL_SelectTexture(3);
  EXPECT_EQ(GLCalls(GLCall::ActiveTexture), 1);
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
}

TEST_F(BindlessTextures, TheMaterialSystemRecordsADrawCommandsTextures) {
  // From here a bind only adds the texture to the draw command's list, and residency is left
  // alone.
  materialSystemHooks.generatingDrawCommand = true;
  image_t* image = rendererGlobals.renderTargets.portalRender;
  // The handle the record gets exists before the texture is ever made resident.
  for (int i = 0; i < kMaxDrawCommandTextures; ++i) EXPECT_NE(GL_BindToTMU(0, image), 0u);
  EXPECT_EQ(materialSystemHooks.numDrawCommandTextures, kMaxDrawCommandTextures);
  // Repeats are not merged: the same image takes a slot at every bind until the list is full.
  EXPECT_EQ(materialSystemHooks.drawCommandTextures[63], image->texture);
  EXPECT_TRUE(residentTextures.empty());
  // With the list full, one more texture has to drop instead of being written past the end.
  EXPECT_EQ(TestSupport::DropMessage([] { GL_BindToTMU(0, rendererGlobals.defaultImage); }),
            "Exceeded max DrawCommand textures");
}

}  // namespace
