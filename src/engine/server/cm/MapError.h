// How the collision model refuses a map. Every check of the loader and of the facet builder throws
// MapError; the loading entry points clear the half-built map and turn it into a drop, so that a
// caller that loads many broken maps in a row (the corruption sweep, the fuzzer) can drive the
// same checks without tripping the rapid-drop guard of Sys::Drop.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/Format.h"

namespace CM {

class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(std::string message) { throw MapError(message); }
template <typename Arg, typename... Args>
[[noreturn]] void Fail(std::string_view format, const Arg& arg, const Args&... args) {
  Fail(Str::Format(format, arg, args...));
}

}  // namespace CM
