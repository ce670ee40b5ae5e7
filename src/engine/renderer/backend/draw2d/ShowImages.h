// "r_showImages": every image of the image list drawn over the window in a grid of 20 columns
// by 15 rows, before the swap.
//
// Back-end thread only.
#pragma once

struct ImageCell {
  int x, y, width, height;
};

// Where image index of the list is drawn in a window of the given size: its cell, or with mode 2
// its upload size scaled by cell / 512.
ImageCell RB_ImageCell(int index, int uploadWidth, int uploadHeight, int vidWidth, int vidHeight,
                       int mode);

// Clears the window and draws the images with the generic program.
void RB_ShowImages();
