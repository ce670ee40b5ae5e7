// Shared pieces of the command and cvar tests: running text as a user types it, and keeping cvars
// made inside a test alive (the registry points at them for the rest of the run).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"

namespace TestSupport {

inline void Execute(std::string_view text) {
  Cmd::QueueCommandText(text, true);
  Cmd::ExecuteQueuedCommands();
}

template <typename C, typename... Args>
C& MakeCvar(Args&&... args) {
  static std::vector<std::unique_ptr<C>> kept;
  kept.push_back(std::make_unique<C>(std::forward<Args>(args)...));
  return *kept.back();
}

inline const Cvar::CvarRecord& Record(std::string_view name) {
  return *Cvar::GetCvarMap().at(std::string(name));
}

// Captures output with repeat suppression off, since the tests repeat messages on purpose.
class CvarTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::Suppression().enabled = false; }
  void TearDown() override { Log::Suppression().enabled = true; }
  CaptureTarget capture;
};

}  // namespace TestSupport
