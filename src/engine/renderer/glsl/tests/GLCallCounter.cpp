/*
 * Lists which GLEW entry points are counted and into which total, and ties those hooks to the
 * lifetime of a GLCallCounter.
 */
#include "engine/renderer/glsl/tests/GLCallCounter.h"

#include "engine/renderer/gl/tests/GLEntryHooks.h"

namespace GLSLTest {

// The uniform calls share one total, and programs and shaders share another: one program made from
// two new shaders adds 3 to created.
int GLCallCounter::uniforms = 0;
int GLCallCounter::useProgram = 0;
int GLCallCounter::created = 0;

namespace {

using GLTest::Hook;
using GLTest::HookSet;

using Counted = HookSet<Hook<&__glewUniform1f, &GLCallCounter::uniforms>,
                        Hook<&__glewUniform1i, &GLCallCounter::uniforms>,
                        Hook<&__glewUniform1ui, &GLCallCounter::uniforms>,
                        Hook<&__glewUniform2f, &GLCallCounter::uniforms>,
                        Hook<&__glewUniform3f, &GLCallCounter::uniforms>,
                        Hook<&__glewUniform4f, &GLCallCounter::uniforms>,
                        Hook<&__glewUniform4fv, &GLCallCounter::uniforms>,
                        Hook<&__glewUniformMatrix4fv, &GLCallCounter::uniforms>,
                        Hook<&__glewUniformHandleui64ARB, &GLCallCounter::uniforms>,
                        Hook<&__glewUseProgram, &GLCallCounter::useProgram>,
                        Hook<&__glewCreateProgram, &GLCallCounter::created>,
                        Hook<&__glewCreateShader, &GLCallCounter::created>>;

}  // namespace

// The totals are zeroed before the hooks go in, so each object counts from 0. They keep their
// values after it is destroyed.
GLCallCounter::GLCallCounter() {
  Reset();
  Counted::Install();
}

GLCallCounter::~GLCallCounter() { Counted::Remove(); }

}  // namespace GLSLTest
