// Reading the window's pixels back, for screenshots. Back end.
#pragma once

#include <cstdint>
#include <vector>

// The width × height RGB pixels of the read framebuffer at x, y, rows from the bottom without
// padding, behind headerRoom bytes left for the caller's file header.
std::vector<std::uint8_t> RB_ReadPixels(int x, int y, int width, int height, int headerRoom);

// The GL pads rows it packs to its pack alignment.
int RB_PackedRowSize(int width, int packAlignment);
