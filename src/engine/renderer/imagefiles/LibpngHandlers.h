// libpng's error and warning handlers for the PNG reader and writer. An error logs and jumps back
// to the error point of the structure (png_jmpbuf), so no object with a destructor may live in the
// frames between that setjmp and libpng.
#pragma once

#include <png.h>

void PNG_ErrorHandler(png_structp png, png_const_charp message);
void PNG_WarningHandler(png_structp png, png_const_charp message);
