// The console history kept between runs in "conhistory" (followed by the application's name
// suffix) in the home path. Main thread only, like the home path.
#pragma once

#include <string_view>

namespace Console {

// Replaces the history with the file's lines (a missing file is silent, another failure a
// warning) and from now on rewrites the file, owner-only, after every added line.
void LoadHistoryFile(std::string_view nameSuffix);

}  // namespace Console
