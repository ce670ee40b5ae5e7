// The console's keys in the test's own process: the console open, SDL video running, a recording
// "say" command and a renderer that only counts frames.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/tests/ConsoleTestSupport.h"
#include "engine/client/consoleinput/ConsoleKeys.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/tests/XvfbDisplay.h"

namespace ConsoleTest {

using namespace Keyboard;

inline std::vector<std::string> said;
inline void Say_f() { said.push_back(Cmd_Argv(1)); }
inline int begunFrames = 0;
inline void BeginFrame() { ++begunFrames; }
inline void EndFrame(int*, int*) {}

enum class SDLDriver { OFFSCREEN, X11 };

// The console open at once, with SDL video for the clipboard and the modifier state (offscreen,
// or X11 on the private X server), a "say" command that keeps what it is given and a renderer
// that counts frames.
template <SDLDriver driver>
class ConsoleKeysFixture : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    if constexpr (driver == SDLDriver::X11)
      setenv("DISPLAY", TestSupport::XvfbDisplay::Name().c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver == SDLDriver::X11 ? "x11" : "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetModState(KMOD_NONE);
    if (!Cmd::CommandExists("say")) Cmd_AddCommand("say", Say_f);
    said.clear();
    savedRenderer_ = re;
    re.BeginFrame = BeginFrame;
    re.EndFrame = EndFrame;
    cls.state = CA_DISCONNECTED;
    Cvar_Set("con_animationType", "0");
    Con_ToggleConsole();
    Frame();
  }
  void TearDown() override {
    for (int k : {K_CTRL, K_SHIFT, K_ALT}) GetKeyState(KeyFromNum(k)).down = false;
    re = savedRenderer_;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ConsoleFixture::TearDown();
  }

  static void Press(int keynum) { Con_KeyEvent(KeyFromNum(keynum)); }
  static void Hold(int keynum, bool down) { GetKeyState(KeyFromNum(keynum)).down = down; }
  static void Type(const std::string& text) {
    for (char c : text) Con_TypeChar(c);
  }
  static void Control(char c) {
    Hold(K_CTRL, true);
    Con_KeyEvent(Key(Key::Kind::UNICODE_CHAR, c));
    Hold(K_CTRL, false);
  }
  static std::string Line() { return Con_GetInputLine(); }
  // SHIFT+INS and CTRL+v type the clipboard with its tab and newline as spaces and its C1
  // control, byte order mark and cut-short sequence left out.
  static void ExpectPastes() {
    ASSERT_EQ(SDL_SetClipboardText("say\tone\ntwo\xC2\x85!"), 0) << SDL_GetError();
    Hold(K_SHIFT, true);
    Press(K_INS);
    Hold(K_SHIFT, false);
    EXPECT_EQ(Line(), "say one two!");
    Control('u');
    ASSERT_EQ(SDL_SetClipboardText("\xEF\xBB\xBF/echo caf\xC3\xA9\xE2\x82"), 0) << SDL_GetError();
    Control('v');
    EXPECT_EQ(Line(), "/echo caf\xC3\xA9");
  }
  static int Cursor() { return Con().field.GetCursor(); }

  refexport_t savedRenderer_{};
};

}  // namespace ConsoleTest
