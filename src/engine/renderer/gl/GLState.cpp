#include "engine/renderer/gl/GLState.h"

#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/renderer/settings/LegacyCvars.h"

GLState glState;

namespace {
constexpr GLuint kVertexAttributes = 7;
}  // namespace

void GL_CreateVertexArray() {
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

void GL_BindProgram(ShaderProgram* program) {
  if (program == nullptr) {
    GL_BindNullProgram();
    return;
  }
  if (glState.currentProgram == program) return;
  glUseProgram(program->program);
  glState.currentProgram = program;
}

void GL_BindNullProgram() {
  // Checked here: the first trace looks its cvar up, which only the main thread may do, and the
  // shaders are also torn down by a fatal error of another thread.
  if (r_logFile != nullptr && r_logFile->integer != 0)
    GL_LogComment("--- GL_BindNullProgram ---\n");
  if (glState.currentProgram == nullptr) return;
  glUseProgram(0);
  glState.currentProgram = nullptr;
}

void GL_SetDefaultState() {}
