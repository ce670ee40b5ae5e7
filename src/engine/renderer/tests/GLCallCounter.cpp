/*
 * Counts GL calls by two routes that meet in one array of counters. The GL 1.x functions are
 * defined here under their own names, and each definition counts, then calls the library's symbol
 * found through dlsym. Entry points held in loader pointers are replaced by wrappers that count
 * and call the pointer they displaced. The first route needs no setup, while the second works only
 * once CountLoadedGLCalls has run on filled pointers.
 */
#include "engine/renderer/tests/GLCallCounter.h"

#include <dlfcn.h>

#include <array>
#include <atomic>

#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/GLLoader.h"

namespace TestSupport {
namespace {

// Atomic, so a test can read or reset counts while another thread makes GL calls. GLCall::Count
// sizes the array and is not a valid index.
std::array<std::atomic<int>, std::size_t(GLCall::Count)> counts{};

void Count(GLCall call) { ++counts[std::size_t(call)]; }

// The GL library's own entry point of that name.
template <typename Function>
Function Next(const char* name) {
  static_assert(sizeof(Function) == sizeof(void*));
  // RTLD_NEXT skips the program's own definition of the name; finding that one would make the
  // wrapper call itself without end.
  void* symbol = dlsym(RTLD_NEXT, name);
  Function function;
  // Copies the bits, as standard C++ does not promise a cast from object pointer to function
  // pointer; the size check above keeps the copy whole.
  __builtin_memcpy(&function, &symbol, sizeof(function));
  return function;
}

// One wrapper per loaded entry point: the real pointer it passes calls on to.
template <typename Function, GLCall kCall>
struct Loaded {
  // One pointer per pair of function type and GLCall: two slots wrapped with the same pair would
  // overwrite each other's target.
  static inline Function real = nullptr;
  template <typename... Args>
  static void GLAPIENTRY Call(Args... args) {
    Count(kCall);
    real(args...);
  }
  // Wraps slot unless it already is this wrapper.
  template <typename... Args>
  static void Wrap(void (*&slot)(Args...)) {
    // Without this, a second run with no reload between would store the wrapper as its own target
    // and the next call would recurse forever.
    if (slot == &Call<Args...>) return;
    real = slot;
    slot = &Call<Args...>;
  }
};

}  // namespace

int GLCalls(GLCall call) { return counts[std::size_t(call)]; }

// The counters are read one after another, so the sum is a consistent total only while no other
// thread makes counted calls.
int AllGLCalls() {
  int all = 0;
  for (const std::atomic<int>& count : counts) all += count;
  return all;
}

void ResetGLCalls() {
  for (std::atomic<int>& count : counts) count = 0;
}

// Leaves the counts alone: calls counted earlier stay in them until ResetGLCalls.
void CountLoadedGLCalls() {
  Loaded<PFNGLACTIVETEXTUREPROC, GLCall::ActiveTexture>::Wrap(__glewActiveTexture);
  Loaded<PFNGLUSEPROGRAMPROC, GLCall::UseProgram>::Wrap(__glewUseProgram);
  Loaded<PFNGLBINDBUFFERPROC, GLCall::BindBuffer>::Wrap(__glewBindBuffer);
  Loaded<PFNGLVERTEXATTRIBPOINTERPROC, GLCall::VertexAttribPointer>::Wrap(
      __glewVertexAttribPointer);
  Loaded<PFNGLMAKETEXTUREHANDLERESIDENTARBPROC, GLCall::MakeTextureHandleResident>::Wrap(
      __glewMakeTextureHandleResidentARB);
  Loaded<PFNGLBINDFRAMEBUFFERPROC, GLCall::BindFramebuffer>::Wrap(glFboFuncs.bindFramebuffer);
}

}  // namespace TestSupport

using TestSupport::Count;
using TestSupport::GLCall;
using TestSupport::Next;

// The GL 1.x entry points the state cache calls: these definitions take the renderer's calls.
#define TS_COUNTED(name, call, parameters, arguments)                   \
  extern "C" void GLAPIENTRY name parameters {                          \
    static const auto real = Next<void(GLAPIENTRY*) parameters>(#name); \
    Count(GLCall::call);                                                \
    real arguments;                                                     \
  }
// Each static pointer is looked up once, on the first call, and the language makes that
// initialisation thread-safe. The wrappers return nothing, so the macro fits void entry points
// only.
TS_COUNTED(glEnable, Enable, (GLenum cap), (cap))
TS_COUNTED(glDisable, Disable, (GLenum cap), (cap))
TS_COUNTED(glBlendFunc, BlendFunc, (GLenum source, GLenum destination), (source, destination))
TS_COUNTED(glDepthFunc, DepthFunc, (GLenum func), (func))
TS_COUNTED(glDepthMask, DepthMask, (GLboolean flag), (flag))
TS_COUNTED(glColorMask, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a),
           (r, g, b, a))
TS_COUNTED(glPolygonMode, PolygonMode, (GLenum face, GLenum mode), (face, mode))
TS_COUNTED(glCullFace, CullFace, (GLenum mode), (mode))
TS_COUNTED(glFrontFace, FrontFace, (GLenum mode), (mode))
TS_COUNTED(glBindTexture, BindTexture, (GLenum target, GLuint texture), (target, texture))
TS_COUNTED(glDrawBuffer, DrawBuffer, (GLenum buffer), (buffer))
TS_COUNTED(glViewport, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
#undef TS_COUNTED
