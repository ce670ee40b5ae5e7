/*
 * Sets up a renderer in either threading mode and gives the capture tests known window contents.
 * Paint and PaintImage draw with direct GL calls, so they wait for the render thread first.
 * Painted is the picture Paint should leave and serves as the expected image. Frame then runs the
 * commands a test has queued.
 */
#include "engine/renderer/backend/capture/tests/CaptureTest.h"

#include <filesystem>

#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"

namespace CaptureTest {

std::string ThreadName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "RenderThread" : "MainThread";
}

// The fixed seed makes the same picture on every run. The top byte of the state is used because
// the low bits of such a generator repeat after short periods.
TestSupport::RgbImage Noise(int width, int height) {
  TestSupport::RgbImage image(width, height);
  std::uint32_t state = 99;
  for (std::uint8_t& byte : image.pixels) {
    state = state * 1664525 + 1013904223;
    byte = std::uint8_t(state >> 24);
  }
  return image;
}

void Fixture::SetUp() {
  RendererTest::SetUp();
  std::filesystem::create_directories(lib_ / "pkg");
  FS::Initialize(home_.Path(), lib_.Path(), {lib_ / "pkg"});
  // Must be set before Start; the last assertion catches a renderer that came up in the other
  // mode.
  Cvar_Set("r_smp", GetParam() ? "1" : "0");
  ASSERT_TRUE(Start());
  ASSERT_EQ(glConfig.smpActive, GetParam());
}

void Fixture::TearDown() {
  RendererTest::TearDown();
  Cvar_Set("r_smp", "0");
  FS::PakPath::UnloadAll();
}

TestSupport::RgbImage Fixture::Painted() {
  TestSupport::RgbImage image(glConfig.vidWidth, glConfig.vidHeight, kBackground);
  image.Fill(0, 0, kCornerWidth, kCornerHeight, kCorner);
  return image;
}

void Fixture::Paint() {
  R_SyncRenderThread();
  GL_ClearWindow(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f);
  glEnable(GL_SCISSOR_TEST);
  // GL counts y from the bottom, so the top-left corner starts at the height less 60: at a height
  // of 480, y is 420.
  glScissor(0, glConfig.vidHeight - kCornerHeight, kCornerWidth, kCornerHeight);
  GL_ClearWindow(1.0f, 0x80 / 255.0f, 0.0f);
  glDisable(GL_SCISSOR_TEST);
}

// Uploads the picture into a texture of its own and blits it upside down (texture rows run from
// the bottom), leaving every binding as the state cache knows it.
void Fixture::PaintImage(const TestSupport::RgbImage& image) {
  R_SyncRenderThread();
  GLint texture = 0, readFramebuffer = 0, drawFramebuffer = 0, unpackAlignment = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  GLuint source = 0, framebuffer = 0;
  glGenTextures(1, &source);
  glBindTexture(GL_TEXTURE_2D, source);
  // The picture's rows have no padding; at an alignment of 4, a row 3 pixels wide would be read as
  // 12 bytes instead of 9.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, image.width, image.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
               image.pixels.data());
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, image.width, image.height, 0, image.height, image.width, 0,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
  glDeleteFramebuffers(1, &framebuffer);
  glBindTexture(GL_TEXTURE_2D, GLuint(texture));
  glDeleteTextures(1, &source);
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
}

// Without the last sync a test could look for its files before the render thread has made them. A
// drop raised by a queued command leaves through this call.
void Fixture::Frame() {
  const refexport_t& re = *GetRefAPI();
  re.BeginFrame();
  re.EndFrame(nullptr, nullptr);
  R_SyncRenderThread();
}

}  // namespace CaptureTest
