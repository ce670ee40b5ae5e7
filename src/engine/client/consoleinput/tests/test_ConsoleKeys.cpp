/*
 * Drives the console with simulated key presses under SDL's offscreen driver and checks the input
 * line, the scrollback and the commands that come out. Keys go in through helpers such as Type,
 * Press, Hold and Control, and the results are read back through Line, Cursor, Con and the
 * recorded terminal output. Entered commands wait in a queue, so a test that looks at their effect
 * calls Cmd::ExecuteQueuedCommands first. The client state in cls is shared, and tests that raise
 * it set it back to CA_DISCONNECTED before they end.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/tests/ConsoleTestSupport.h"
#include "engine/client/consoleinput/ConsoleKeys.h"
#include "engine/client/consoleinput/tests/ConsoleKeysFixture.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"

namespace ConsoleTest {
namespace {

using namespace Keyboard;

using ConsoleKeys = ConsoleKeysFixture<SDLDriver::OFFSCREEN>;

// The semicolon would separate two commands if the text were run as typed. One entry in said that
// still holds "; quit" shows that the whole line went out as chat.
TEST_F(ConsoleKeys, EnterWhilePlayingSaysTheLineAndEchoesIt) {
  cls.state = CA_ACTIVE;
  Type("hi; quit");
  Press(K_ENTER);
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(said, std::vector<std::string>{"hi; quit"});
  EXPECT_TRUE(terminal_.Contains("]hi; quit"));
  EXPECT_FALSE(terminal_.Contains("Unknown command"));
  EXPECT_EQ(Line(), "");
  cls.state = CA_DISCONNECTED;
}

TEST_F(ConsoleKeys, EnterRunsCommandsAndMasksSecretsInTheEcho) {
  // The SECRET flag has to be on the variable before the line is entered, because it is what the
  // echo goes by when it leaves out the value.
  Cvar_Get("rcon.server.password", "", Cvar::SECRET);
  Type("/set rcon.server.password hunter2");
  Press(K_KP_ENTER);
  Cmd::ExecuteQueuedCommands();
  EXPECT_TRUE(terminal_.Contains("]/set rcon.server.password"));
  EXPECT_FALSE(terminal_.Contains("hunter2"));
  EXPECT_TRUE(said.empty());
}

// Enter begins one extra frame while disconnected and none once connected, so the count stays at
// before + 1 after the second line.
TEST_F(ConsoleKeys, EnterWhileDisconnectedRedrawsAtOnce) {
  const int before = begunFrames;
  Type("/echo now");
  Press(K_ENTER);
  EXPECT_EQ(begunFrames, before + 1);
  cls.state = CA_CONNECTED;
  Type("/echo later");
  Press(K_ENTER);
  EXPECT_EQ(begunFrames, before + 1);
  cls.state = CA_DISCONNECTED;
  // Runs both echo commands here so that neither is left in the queue for a later test.
  Cmd::ExecuteQueuedCommands();
}

TEST_F(ConsoleKeys, EnterJumpsToTheBottomOnlyWithTheLowScrollLocks) {
  for (int i = 0; i < 40; ++i) Log::Notice("line %d", i);
  Frame();
  for (int lock : {0, 1, 2, 3}) {
    SCOPED_TRACE(lock);
    Cvar_Set("con_scrollLock", std::to_string(lock).c_str());
    // Scrolled back up on each pass, since the passes with locks 0 and 1 leave the view at the
    // bottom.
    Con().text.displayLine = 3;
    Press(K_ENTER);
    EXPECT_EQ(Con().text.displayLine, lock <= 1 ? Con().text.LastIndex() : 3);
  }
}

TEST_F(ConsoleKeys, HistoryWithArrowsControlKeysAndTheShiftedWheel) {
  for (const char* line : {"/echo one", "/echo two"}) {
    Type(line);
    Press(K_ENTER);
  }
  // History is filled by entering the lines. From here the position moves two, one, two, one, two,
  // and a last step past the newest entry gives an empty line.
  Cmd::ExecuteQueuedCommands();
  Press(K_UPARROW);
  EXPECT_EQ(Line(), "/echo two");
  Control('p');
  EXPECT_EQ(Line(), "/echo one");
  Control('n');
  EXPECT_EQ(Line(), "/echo two");
  Hold(K_SHIFT, true);
  Press(K_MWHEELUP);
  EXPECT_EQ(Line(), "/echo one");
  Press(K_MWHEELDOWN);
  Hold(K_SHIFT, false);
  EXPECT_EQ(Line(), "/echo two");
  Press(K_DOWNARROW);
  EXPECT_EQ(Line(), "");
}

TEST_F(ConsoleKeys, TabCompletesTheCommand) {
  Type("/toggleCons");
  Press(K_TAB);
  EXPECT_EQ(Line(), "/toggleConsole ");
}

TEST_F(ConsoleKeys, EditingKeys) {
  struct Case {
    const char* name;
    void (*act)();
    std::string line;
    int cursor;
  };
  // Each starts from "abcdef" with the cursor after "abc".
  const Case cases[] = {
      {"ctrl+a", [] { Control('a'); }, "abcdef", 0},
      {"ctrl+e", [] { Control('e'); }, "abcdef", 6},
      {"ctrl+k", [] { Control('k'); }, "abc", 3},
      {"ctrl+d", [] { Control('d'); }, "abcef", 3},
      {"ctrl+c", [] { Control('c'); }, "", 0},
      {"ctrl+u", [] { Control('u'); }, "", 0},
      {"backspace", [] { Press(K_BACKSPACE); }, "abdef", 2},
      {"del", [] { Press(K_DEL); }, "abcef", 3},
      {"left", [] { Press(K_LEFTARROW); }, "abcdef", 2},
      {"right", [] { Press(K_RIGHTARROW); }, "abcdef", 4},
      {"home", [] { Press(K_HOME); }, "abcdef", 0},
      {"end", [] { Press(K_END); }, "abcdef", 6},
      {"overstrike",
       [] {
         // Overstrike puts X in the place of d, so the length stays six while the cursor moves
         // from 3 to 4. The second K_INS switches the mode back, which would otherwise carry over
         // into the following cases.
         Press(K_INS);
         Con_TypeChar('X');
         Press(K_INS);
       },
       "abcXef", 4},
      {"alt held",
       [] {
         Hold(K_ALT, true);
         Press(K_BACKSPACE);
         Hold(K_ALT, false);
       },
       "abcdef", 3},
      {"scancode", [] { Con_KeyEvent(Key(Key::Kind::SCANCODE, 42)); }, "abcdef", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Con_SetInputLine("abcdef");
    // Three steps left take the cursor from the end, 6, to 3.
    for (int i = 0; i < 3; ++i) Press(K_LEFTARROW);
    c.act();
    EXPECT_EQ(Line(), c.line);
    EXPECT_EQ(Cursor(), c.cursor);
  }
}

TEST_F(ConsoleKeys, ControlLClearsTheScrollback) {
  Log::Notice("visible");
  Frame();
  Control('l');
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Con().text.LineCount(), 0);
}

TEST_F(ConsoleKeys, PagingAndTheWheel) {
  for (int i = 0; i < 100; ++i) Log::Notice("line %d", i);
  Frame();
  Con().visibleLines = 10;
  Scrollback& text = Con().text;
  const int last = text.LastIndex();
  struct Step {
    const char* name;
    void (*act)();
    int display;  // -1: the last line
  };
  // The steps form one chain, each starting where the one before it stopped, so they can't be
  // reordered or dropped without new expected values. For example, control with the wheel goes
  // from last - 10 to last - 25 and then back.
  const Step steps[] = {
      {"page up", [] { Press(K_PGUP); }, last - 5},
      {"keypad page up", [] { Press(K_KP_PGUP); }, last - 10},
      {"page down", [] { Press(K_PGDN); }, last - 5},
      {"wheel up", [] { Press(K_MWHEELUP); }, last - 10},
      {"ctrl+wheel up",
       [] {
         Hold(K_CTRL, true);
         Press(K_MWHEELUP);
         Hold(K_CTRL, false);
       },
       last - 25},
      {"ctrl+wheel down",
       [] {
         Hold(K_CTRL, true);
         Press(K_MWHEELDOWN);
         Hold(K_CTRL, false);
       },
       last - 10},
      {"ctrl+end",
       [] {
         Hold(K_CTRL, true);
         Press(K_END);
         Hold(K_CTRL, false);
       },
       last},
      {"page down at the end", [] { Press(K_PGDN); }, last},
      {"ctrl+home without a marker",
       [] {
         Hold(K_CTRL, true);
         Press(K_HOME);
         Hold(K_CTRL, false);
       },
       9},
      {"page up near the top", [] { Press(K_PGUP); }, 9},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(text.displayLine, step.display);
  }
  // With lines not yet seen the first of them goes to the top.
  text.lastSeen = 50;
  text.displayLine = last;
  Hold(K_CTRL, true);
  Press(K_KP_HOME);
  Hold(K_CTRL, false);
  EXPECT_EQ(text.displayLine, 60);
  // None of the paging keys may leave text in the input line.
  EXPECT_EQ(Line(), "");
}

TEST_F(ConsoleKeys, KeypadKeysGiveWayToTheirTextUnderNumLock) {
  Type("/echo kept");
  Press(K_ENTER);
  Cmd::ExecuteQueuedCommands();
  // With NumLock on, the keypad arrow must not recall history, because the same key also delivers
  // a digit as text. With it off, the key acts as the plain up arrow.
  SDL_SetModState(KMOD_NUM);
  Press(K_KP_UPARROW);
  EXPECT_EQ(Line(), "");
  SDL_SetModState(KMOD_NONE);
  Press(K_KP_UPARROW);
  EXPECT_EQ(Line(), "/echo kept");
}

TEST_F(ConsoleKeys, PasteTypesTheFilteredClipboard) { ExpectPastes(); }

TEST_F(ConsoleKeys, EscapeClosesTheConsole) {
  Press(K_ESCAPE);
  // Only the console's bit is tested, so other key catchers may stay set.
  EXPECT_EQ(cls.keyCatchers & KEYCATCH_CONSOLE, 0);
}

}  // namespace
}  // namespace ConsoleTest
