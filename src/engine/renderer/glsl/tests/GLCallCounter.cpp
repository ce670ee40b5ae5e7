#include "engine/renderer/glsl/tests/GLCallCounter.h"

#include "engine/renderer/gl/GLLoader.h"

namespace GLSLTest {

int GLCallCounter::uniforms = 0;
int GLCallCounter::useProgram = 0;
int GLCallCounter::created = 0;

namespace {

// Replaces one of GLEW's entry points by a function that counts and calls the real one.
template <auto Slot, int* Counter>
struct Hook;
template <typename R, typename... A, R(GLAPIENTRY** Slot)(A...), int* Counter>
struct Hook<Slot, Counter> {
  static inline R(GLAPIENTRY* real)(A...) = nullptr;
  static R GLAPIENTRY Call(A... args) {
    ++*Counter;
    return real(args...);
  }
  static void Install() {
    real = *Slot;
    *Slot = Call;
  }
  static void Remove() { *Slot = real; }
};

template <typename... Hooks>
struct HookSet {
  static void Install() { (Hooks::Install(), ...); }
  static void Remove() { (Hooks::Remove(), ...); }
};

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

GLCallCounter::GLCallCounter() {
  Reset();
  Counted::Install();
}

GLCallCounter::~GLCallCounter() { Counted::Remove(); }

}  // namespace GLSLTest
