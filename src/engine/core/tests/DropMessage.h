// The message of the drop an action raises, for tests.
#pragma once

#include <functional>
#include <string>

#include "engine/core/System.h"

namespace TestSupport {

// "" when the action does not drop. The fourth drop within 100 ms is fatal, so each drop starts a
// burst of its own.
inline std::string DropMessage(const std::function<void()>& action) {
  Sys::ForgetDrops();
  try {
    action();
  } catch (const Sys::DropErr& drop) {
    return drop.message();
  }
  return "";
}

}  // namespace TestSupport
