#include "engine/client/screen/Screen.h"

void SCR_UpdateScreen() {}
