// How a map loader refuses a map. Every check of the collision model's loader and facet builder,
// and of the renderer's world loader, throws MapError; each loading entry point clears what it
// half built and turns it into a drop, so that a caller that loads many broken maps in a row (the
// corruption sweeps, the fuzzers) can drive the same checks without tripping the rapid-drop guard
// of Sys::Drop.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/Format.h"

namespace Bsp {

class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(std::string message) { throw MapError(message); }
template <typename Arg, typename... Args>
[[noreturn]] void Fail(std::string_view format, const Arg& arg, const Args&... args) {
  Fail(Str::Format(format, arg, args...));
}

}  // namespace Bsp
