/*
 * Brings SDL video up and down around a test, clears the shared key state on both sides and
 * captures command output.
 */
#include "engine/client/keys/tests/KeysTestSupport.h"

#include <SDL.h>

#include "engine/client/keys/Bindings.h"

namespace KeysTest {

VideoFixture::VideoFixture() {
  // Must come before the subsystem starts, which is when SDL picks its driver.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ResetKeys();
}

VideoFixture::~VideoFixture() {
  ResetKeys();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::vector<std::string> VideoFixture::Run(const std::string& line) {
  CapturedOutput output;
  Cmd::ExecuteCommandLine(line, false, &output);
  return output.lines;
}

void ResetKeys() {
  // Entries stay in the table; only their contents are reset.
  for (auto& [key, state] : Keyboard::GetKeyTable()) state = {};
  deferredBindCommands.clear();
  bindingsModified = false;
  Keyboard::SetBindingTeam(3);
}

}  // namespace KeysTest
