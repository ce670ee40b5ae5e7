// What the command queue and frames need of the scene and the image registry before those exist,
// with the signatures their owners will give them.
#pragma once

#include <string_view>

// FIXME: belongs to the scene. Moves the front end to the other frame record with r_smp, empties
// the record's command list and clears the frame's and scene's counters.
void R_InitNextFrame();

// FIXME: belongs to the image registry, which applies the filter to every image.
void GL_TextureMode(std::string_view mode);
