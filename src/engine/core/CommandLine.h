// Texts of the command-line options that end the program at once.
#pragma once

#include <string>

namespace CommandLine {

// The help text of "-h", "-help" and "--help"; supportsUri adds the "-connect" lines.
std::string HelpText(const std::string& programName, bool supportsUri);

enum class EarlyExit { NONE, HELP, VERSION };
// Which of the help and version options comes first among the options (before any "+command").
EarlyExit FindEarlyExit(int argc, const char* const* argv);

}  // namespace CommandLine
