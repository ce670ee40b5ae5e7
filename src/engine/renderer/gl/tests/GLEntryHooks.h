// Counting functions put in front of GLEW's entry points: each call counts, then goes to the GL.
// For the tests and benchmarks that count GL calls.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

namespace GLTest {

// Replaces one of GLEW's entry points by a function that counts and calls the real one.
template <auto Slot, auto* Counter>
struct Hook;
template <typename R, typename... A, R(GLAPIENTRY** Slot)(A...), auto* Counter>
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

}  // namespace GLTest
