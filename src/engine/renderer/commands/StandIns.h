// What the command queue and frames need of the scene before it exists, with the
// signatures its owner will give them.
#pragma once

// FIXME: belongs to the scene. Moves the front end to the other frame record with r_smp, empties
// the record's command list and clears the frame's and scene's counters.
void R_InitNextFrame();
