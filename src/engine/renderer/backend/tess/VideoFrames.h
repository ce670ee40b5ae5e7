// A playing video's current frame in its cinematic image, uploaded when the stage that shows it
// binds it.
//
// Back-end thread only.
#pragma once

#include <cstdint>

// Binds the cinematic image of a video R_UpdateVideo found playing to unit, first giving it the
// video's frame: whole when its size differs (clamped to the edge), in place when the frame is new.
// Returns the image's bindless handle (0 without bindless textures). A record that plays without a
// frame of width × height × 4 bytes drops the game.
uint64_t GL_BindVideoFrame(int unit, unsigned videoHandle);
