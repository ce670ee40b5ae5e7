// The writer tools' tests run the built tool (behind the emulator of a cross build) as a person
// would.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ToolRuns {

// The exit code of a shell command; -1 when it did not exit.
inline int ExitCode(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command that starts a tool of the build, ending in a blank.
inline std::string Tool(const std::string& name) {
  return std::string(CORVEX_EMULATOR) + " " + CORVEX_BINARY_DIR + "/" + name + " ";
}

// A broken description in directory refused with exit code 1, leaving no output file.
inline void ExpectRefused(const std::string& tool, const std::string& directory,
                          const std::string& description, const std::string& extension) {
  const std::string input = directory + "/broken.description";
  std::ofstream(input) << description;
  const std::string output = directory + "/broken." + extension;
  EXPECT_EQ(ExitCode(tool + input + " " + output + " 2>/dev/null"), 1);
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace ToolRuns
