// The message of the drop an action raises, for tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/System.h"

namespace TestSupport {

// "" when the action does not drop. The fourth drop within 100 ms is fatal, so each drop waits
// that long first.
inline std::string DropMessage(const std::function<void()>& action) {
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  try {
    action();
  } catch (const Sys::DropErr& drop) {
    return drop.message();
  }
  return "";
}

}  // namespace TestSupport
