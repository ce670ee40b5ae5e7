// The "r_speeds" report of the frame's counters.
#pragma once

// Prints the counters r_speeds selects (1..8, 10; nothing for other values), then clears the
// front end's and the back end's counters whatever it printed. Main thread, while no list
// executes.
void R_PerformanceCounters();
