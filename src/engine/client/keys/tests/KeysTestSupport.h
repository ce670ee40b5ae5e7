// SDL video on its offscreen driver (no display needed), so that "bind" acts at once and the
// layout is SDL's default US one; and a command environment that keeps what commands print.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Command.h"

namespace KeysTest {

class CapturedOutput : public Cmd::Environment {
 public:
  void Print(const std::string& text) override { lines.push_back(text); }
  void ExecuteAfter(const std::string& text, bool parseCvars) override {
    Cmd::QueueCommandTextAt(text, parseCvars, nullptr, false);
  }
  std::vector<std::string> lines;
};

class VideoFixture : public ::testing::Test {
 protected:
  VideoFixture();
  ~VideoFixture() override;

  // Runs a command line at once and returns what it printed.
  std::vector<std::string> Run(const std::string& line);
};

// Removes every binding and key-table down flag.
void ResetKeys();

}  // namespace KeysTest
