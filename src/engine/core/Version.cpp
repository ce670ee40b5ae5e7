#include "engine/core/Version.h"

namespace Version {

const char* Architecture() {
  return CORVEX_ARCH;
}

std::string BuildDate() {
  // __DATE__ pads a one-digit day with a space ("Dec  5 2024"); the banner joins by single spaces.
  std::string date = __DATE__;
  if (date.size() > 4 && date[4] == ' ') date.erase(4, 1);
  return date;
}

std::string Banner() {
  return std::string(kVersionText) + " " + kOperatingSystem + " " + Architecture() + " " +
         BuildDate();
}

}  // namespace Version
