// The clipboard of the private X server pasted into the console, through SDL's X11 driver.
#include <gtest/gtest.h>

#include "engine/client/consoleinput/tests/ConsoleKeysFixture.h"

namespace ConsoleTest {
namespace {

using ConsolePaste = ConsoleKeysFixture<SDLDriver::X11>;

TEST_F(ConsolePaste, ShiftInsertAndControlVTypeTheFilteredClipboard) {
  ASSERT_EQ(SDL_SetClipboardText("say\tone\ntwo\xC2\x85!"), 0) << SDL_GetError();
  Hold(K_SHIFT, true);
  Press(K_INS);
  Hold(K_SHIFT, false);
  EXPECT_EQ(Line(), "say one two!");
  Control('u');
  ASSERT_EQ(SDL_SetClipboardText("\xEF\xBB\xBF/echo caf\xC3\xA9"), 0) << SDL_GetError();
  Control('v');
  EXPECT_EQ(Line(), "/echo caf\xC3\xA9");
}

}  // namespace
}  // namespace ConsoleTest
