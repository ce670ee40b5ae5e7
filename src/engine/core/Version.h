// The product's name and version.
#pragma once

#include <string>

namespace Version {

constexpr const char* kGameName = "Brindlemarch";
constexpr const char* kVersionNumber = "0.55.2";
constexpr const char* kVersionText = "Brindlemarch 0.55.2";
constexpr const char* kOperatingSystem = "Linux";

// The architecture the binary was built for, in Debian's terms ("armhf", "amd64").
const char* Architecture();
// The build date as "Mmm d yyyy".
std::string BuildDate();
// "Brindlemarch 0.55.2 Linux armhf Dec 15 2024".
std::string Banner();

}  // namespace Version
