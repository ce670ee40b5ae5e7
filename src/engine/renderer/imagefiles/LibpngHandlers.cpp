/*
 * Logs libpng's messages as warnings; an error then jumps away, while a warning lets libpng carry
 * on.
 */
#include "engine/renderer/imagefiles/LibpngHandlers.h"

#include "engine/core/Log.h"

void PNG_ErrorHandler(png_structp png, png_const_charp message) {
  Log::Warn("libpng error: %s", message);
  png_longjmp(png, 1);
}

void PNG_WarningHandler(png_structp, png_const_charp message) {
  Log::Warn("libpng warning: %s", message);
}
