// The current keyboard layout. SDL knows it while its video subsystem runs; without it (a build
// or a moment without a window) the layout is taken to be a US keyboard.
#pragma once

namespace Keyboard {

// The scancode that types the character; 0 when no key does.
int LayoutScancodeForChar(int codePoint);
// The character the scancode types; 0 when it types none.
int LayoutCharForScancode(int scancode);

}  // namespace Keyboard
