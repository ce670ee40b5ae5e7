// Calendar time, for clocks on screen and names of recordings.
#pragma once

// The broken-down local time.
struct qtime_t {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
};

// Seconds since the epoch; the broken-down local time goes into record when one is given (a
// failed conversion leaves it untouched). Safe on any thread.
int Com_LocalTime(qtime_t* record);
