/*
 * Starts the real renderer in a small window, swaps its shader set for the test family's texts,
 * and reads back pixels to show what a program drew. Start must succeed before any drawing, and
 * TearDown undoes the settings that would reach later tests.
 */
#include "engine/renderer/glsl/tests/ShaderGLFixture.h"

#include <string_view>

#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"

namespace GLSLTest {

void ShaderGL::SetUp() {
  Log::Suppression().enabled = false;
  Cvar::SetValue("logs.level.default", "debug");
  // Mode -1 selects the custom width and height set next.
  Cvar_Set("r_mode", "-1");
  Cvar_Set("r_customwidth", std::to_string(kWindowSize).c_str());
  Cvar_Set("r_customheight", std::to_string(kWindowSize).c_str());
  Cvar_Set("r_checkGLErrors", "1");
}

void ShaderGL::TearDown() {
  if (started_) GetRefAPI()->Shutdown(true);
  Cvar::SetValueForce("shaderpath", "");
  Cvar_Reset("r_checkGLErrors");
  Log::Suppression().enabled = true;
}

bool ShaderGL::Start() {
  started_ = GetRefAPI()->BeginRegistration(&config_, &configExt_);
  if (!started_) return false;
  // The renderer starts with the catalogue of built-in texts; the tests add their own family.
  GLSL_DestroyShaders();
  // Set only after the renderer has started with its built-in texts, so the shader kind has to be
  // switched by hand.
  Cvar::SetValueForce("shaderpath", directory.Path());
  shaderKind = ShaderKind::EXTERNAL;
  return true;
}

bool ShaderGL::OnZink() const {
  return std::string_view(glConfig.rendererString).starts_with("zink ");
}

std::array<int, 4> ShaderGL::DrawQuad(float x0, float y0, float x1, float y1) {
  glViewport(0, 0, kWindowSize, kWindowSize);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Strip order: the first three corners make one triangle, the last three the other.
  const float corners[] = {x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  // The centre is pixel (32, 32), so a quad that misses it reads as the black clear colour.
  return PixelAt(kWindowSize / 2, kWindowSize / 2);
}

std::array<int, 4> ShaderGL::PixelAt(int x, int y) {
  unsigned char pixel[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

}  // namespace GLSLTest
