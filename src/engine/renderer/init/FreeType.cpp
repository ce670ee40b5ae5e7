/*
 * Opens and closes the one FreeType library handle, which stays null unless a start succeeded.
 */
#include "engine/renderer/init/FreeType.h"

#include "engine/core/Log.h"
#include "engine/renderer/init/StandIns.h"

FT_Library freeTypeLibrary = nullptr;

void R_InitFreeType() {
  if (FT_Init_FreeType(&freeTypeLibrary) != 0) {
    freeTypeLibrary = nullptr;
    Log::Warn("R_InitFreeType: Unable to initialize FreeType.");
  }
}

void R_DoneFreeType() {
  if (freeTypeLibrary == nullptr) return;
  // Fonts are unregistered while the library is still open.
  RE_UnregisterFont_All();
  FT_Done_FreeType(freeTypeLibrary);
  freeTypeLibrary = nullptr;
}
