#include <gtest/gtest.h>

#include "engine/core/Log.h"

namespace {

TEST(Registration, UnreferencedNamespaceObjectsAreKept) {
  bool found = false;
  for (const auto& setting : Log::AllLevelSettings()) {
    if (setting->name == "logs.level.test.registrationProbe") found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
