// "exec" and "preset": the command files they run.
#pragma once

#include <cstdint>

namespace Cmd {

// The largest command file that runs. Real configurations are a few kilobytes; the limit bounds
// what a damaged or hostile file costs in memory before a single command runs.
constexpr std::uint64_t kMaxCommandFileSize = std::uint64_t{4} << 20;

}  // namespace Cmd
