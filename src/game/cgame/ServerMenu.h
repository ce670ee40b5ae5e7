// The test game's server browser menu, driven by commands instead of a screen: it pings a list as
// a menu does, one step per frame, and logs what it read.
#pragma once

#include <string>

namespace ServerMenu {

// "cg_browse <source>" and "cg_status <address>".
void RegisterCommands();
// Runs the line when it is one of the menu's commands; false otherwise.
bool Command(const std::string& line);
// One step of the pinging or of the status request under way.
void Frame();

}  // namespace ServerMenu
