// Counts the draw calls and compute dispatches made through GLEW's entry points while an object
// lives (one at a time). glDrawElements and glDrawArrays are GL 1.1 functions GLEW does not route:
// the renderer draws with them only from client-side indexes and for the light tiles.
#pragma once

#include "engine/renderer/gl/tests/GLEntryHooks.h"

namespace TestSupport {

class DrawCallCounter {
 public:
  DrawCallCounter() {
    draws = dispatches = 0;
    Counted::Install();
  }
  ~DrawCallCounter() { Counted::Remove(); }
  DrawCallCounter(const DrawCallCounter&) = delete;
  DrawCallCounter& operator=(const DrawCallCounter&) = delete;

  static inline long draws = 0;
  static inline long dispatches = 0;

 private:
  using Counted = GLTest::HookSet<GLTest::Hook<&__glewDrawRangeElements, &draws>,
                                  GLTest::Hook<&__glewMultiDrawElements, &draws>,
                                  GLTest::Hook<&__glewMultiDrawElementsIndirect, &draws>,
                                  GLTest::Hook<&__glewMultiDrawElementsIndirectCountARB, &draws>,
                                  GLTest::Hook<&__glewDispatchCompute, &dispatches>>;
};

}  // namespace TestSupport
