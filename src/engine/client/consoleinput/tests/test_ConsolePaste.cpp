// The clipboard of the private X server pasted into the console, through SDL's X11 driver.
#include <gtest/gtest.h>

#include "engine/client/consoleinput/tests/ConsoleKeysFixture.h"

namespace ConsoleTest {
namespace {

using ConsolePaste = ConsoleKeysFixture<SDLDriver::X11>;

TEST_F(ConsolePaste, ShiftInsertAndControlVTypeTheFilteredClipboard) { ExpectPastes(); }

}  // namespace
}  // namespace ConsoleTest
