/*
 * Reads the clock once, so the returned seconds and the fields written to record describe the same
 * moment.
 */
#include "engine/core/LocalTime.h"

#include <ctime>

int Com_LocalTime(qtime_t* record) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (record != nullptr && localtime_r(&now, &local) != nullptr) {
    *record = {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
               local.tm_year, local.tm_wday, local.tm_yday, local.tm_isdst};
  }
  return int(now);
}
