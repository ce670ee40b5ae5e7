// Key events through the real command buffer: bindings, the key data, buttons and releases.
#include <gtest/gtest.h>

#include <string>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/keys/tests/KeysTestSupport.h"
#include "engine/client/routing/KeyEvents.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/FrameState.h"

namespace {

using Keyboard::Key;
using Kind = Keyboard::Key::Kind;

// kW and kCharW are the same physical key, as its hardware scancode and as the character the
// layout gives. "bind w" binds the scancode, which key text writes as hw:w.
const Key kW{Kind::SCANCODE, 26};
const Key kCharW{Kind::UNICODE_CHAR, 'w'};
const Key kUp{Kind::KEYNUM, Keyboard::K_UPARROW};
const Key kDown{Kind::KEYNUM, Keyboard::K_DOWNARROW};

// Starts each test as an active client with nothing catching keys, no button held and a frame of
// 100 ms, so a share of the frame is easy to read off the times.
class KeyRouting : public KeysTest::VideoFixture {
 protected:
  KeyRouting() {
    // Commands stay registered from one test to the next, so they are added only once.
    if (!Cmd::CommandExists("+forward")) IN_AddButtonCommands();
    if (!Cmd::CommandExists("setkeydata")) Cmd_AddCommand("setkeydata", CL_SetKeyData_f);
    IN_ClearButtons();
    keysDownCount = 0;
    cls.state = CA_ACTIVE;
    cls.keyCatchers = 0;
    frameMsec = 100;
    Cvar_Get("cl_altTab", "1", 0);
    Cvar_Get("r_fullscreen", "0", 0);
    Cvar_Get("t", "", 0);
  }
  ~KeyRouting() override {
    // Runs what is still queued while the test's state holds, so that no leftover text runs in the
    // next test.
    Cmd::ExecuteQueuedCommands();
    cls.state = CA_DISCONNECTED;
    cls.keyCatchers = 0;
    IN_ClearButtons();
  }

  // CL_KeyDownEvent only queues the binding, so the queue is run at once to make the effect
  // visible to the next line.
  void Down(const Key& key, int time, const Key& scancode = {}) {
    CL_KeyDownEvent(key, scancode, time);
    Cmd::ExecuteQueuedCommands();
  }
  void Up(const Key& key, int time) {
    CL_KeyUpEvent(key, time);
    Cmd::ExecuteQueuedCommands();
  }

  kbutton_t& forward_ = buttons[BUTTON_FORWARD];
};

TEST_F(KeyRouting, ABoundKeyHoldsItsButtonUntilItIsReleased) {
  Run("bind w +forward");
  Down(kCharW, 1000, kW);
  EXPECT_TRUE(forward_.active);
  EXPECT_EQ(forward_.down[0], kW);
  EXPECT_EQ(forward_.downtime, 1000);
  EXPECT_FALSE(CL_KeyDataKey().IsValid()) << "the key data ends with the binding";
  // One press marks two keys, the character and the scancode.
  EXPECT_EQ(keysDownCount, 2);
  // The character has no binding and doesn't hold the button, so its release lowers keysDownCount
  // but leaves the button down.
  Up(kCharW, 1250);
  EXPECT_TRUE(forward_.active) << "only the key that holds the button releases it";
  Up(kW, 1300);
  EXPECT_FALSE(forward_.active);
  // Held from 1000 to 1300; the character's release at 1250 doesn't cut the time.
  EXPECT_EQ(forward_.msec, 300);
  EXPECT_EQ(keysDownCount, 0);
  // A release without a held button still goes through "keyup", which does nothing.
  Up(kW, 1400);
  EXPECT_EQ(forward_.msec, 300);
}

// A button has two slots for the keys that hold it, and the third key finds both taken.
TEST_F(KeyRouting, TwoKeysHoldAButtonAndAThirdIsRefused) {
  Run("bind UPARROW +forward");
  Run("bind DOWNARROW +forward");
  Run("bind w +forward");
  Down(kUp, 100);
  Down(kDown, 150);
  Down(kW, 200);
  EXPECT_EQ(forward_.down[0], kUp);
  EXPECT_EQ(forward_.down[1], kDown);
  Up(kUp, 300);
  EXPECT_TRUE(forward_.active);
  Up(kDown, 400);
  EXPECT_FALSE(forward_.active);
  // Time runs from the first press at 100 to the last release at 400. The overlap counts once:
  // adding the two keys' own times would give 200 + 250 = 450.
  EXPECT_EQ(forward_.msec, 300);
}

// Typed without key data, the button has no key and no press time, so it counts as held for the
// whole frame until the minus command.
TEST_F(KeyRouting, AButtonTypedAtTheConsoleIsHeldEveryFrame) {
  Cmd::ExecuteCommandLine("+forward", false);
  EXPECT_TRUE(forward_.active);
  EXPECT_EQ(forward_.downtime, 0);
  for (int frame = 0; frame < 3; ++frame) {
    com_frameTime += 100;
    EXPECT_FLOAT_EQ(CL_KeyState(forward_), 1.0f);
  }
  Cmd::ExecuteCommandLine("-forward", false);
  EXPECT_FALSE(forward_.active);
  com_frameTime += 100;
  EXPECT_FLOAT_EQ(CL_KeyState(forward_), 0.0f);
}

TEST_F(KeyRouting, KeyStateIsTheShareOfTheFrameHeld) {
  Run("bind w +forward");
  com_frameTime = 5000;
  Down(kW, 4950);
  // The frame covers 4900 to 5000 and the press came at 4950: 50 of 100 ms.
  EXPECT_FLOAT_EQ(CL_KeyState(forward_), 0.5f);
  com_frameTime = 5100;
  Up(kW, 5020);
  // The previous reading moved the start to 5000, so only 5000 to 5020 counts here: 20 of 100 ms.
  // Without that move, the 50 ms already reported would count again.
  EXPECT_FLOAT_EQ(CL_KeyState(forward_), 0.2f);
  frameMsec = 0;  // two commands in one millisecond
  Cmd::ExecuteCommandLine("+forward", false);
  // With a frame of no length there is nothing to divide by, and a held button still reads as
  // fully held.
  EXPECT_FLOAT_EQ(CL_KeyState(forward_), 1.0f);
}

TEST_F(KeyRouting, StaleKeyUpIdsAfterReleasingAllKeys) {
  Run("bind w +forward");
  Down(kW, 100);
  // Taken before the release, which makes a new id, so that the same command can be tried below
  // with the old and the current one.
  int staleId = CL_KeyUpId();
  Keyboard::ReleaseAllKeys();
  EXPECT_EQ(keysDownCount, 0);
  EXPECT_FALSE(Keyboard::GetKeyState(kW).down);
  // The queued "keyup" carries the old id: its key data is refused, so the release is the
  // console's kind and lets go of the button without counting time.
  Cmd::ExecuteQueuedCommands();
  EXPECT_FALSE(forward_.active);
  EXPECT_EQ(forward_.msec, 0);
  Cmd::ExecuteCommandLine(Str::Format("setkeydata %d hw:w 5", staleId), false);
  EXPECT_FALSE(CL_KeyDataKey().IsValid());
  Cmd::ExecuteCommandLine(Str::Format("setkeydata %d hw:w 5", CL_KeyUpId()), false);
  EXPECT_EQ(CL_KeyDataKey(), kW);
  Cmd::ExecuteCommandLine("setkeydata", false);
}

// The console and UI catchers and the disconnected state each stop a binding; the cgame catcher
// alone doesn't, and CA_CONNECTED is already enough.
TEST_F(KeyRouting, NoBindingRunsWhileDisconnectedOrCaught) {
  Run("bind w set t ran");
  const struct {
    connstate_t state;
    int catchers;
    const char* result;
  } cases[] = {
      {CA_DISCONNECTED, 0, ""},          {CA_ACTIVE, KEYCATCH_UI, ""},
      {CA_ACTIVE, KEYCATCH_CONSOLE, ""}, {CA_ACTIVE, KEYCATCH_CGAME, "ran"},
      {CA_CONNECTED, 0, "ran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.state) << " " << c.catchers);
    Cvar_Set("t", "");
    cls.state = c.state;
    cls.keyCatchers = c.catchers;
    // The variable is cleared before each case, so "" means that this press ran nothing.
    Down(kW, 10);
    Up(kW, 20);
    EXPECT_STREQ(Cvar_VariableString("t"), c.result);
  }
}

TEST_F(KeyRouting, TeamBindingsWinOverTheDefault) {
  Run("bind w set t default");
  Run("teambind humans w set t human");
  // Only team 2 has a binding of its own for the key; 1 and 3 fall back to the default.
  const std::pair<int, const char*> cases[] = {{2, "human"}, {1, "default"}, {3, "default"}};
  for (const auto& [team, result] : cases) {
    Keyboard::SetBindingTeam(team);
    Down(kW, 10);
    Up(kW, 20);
    EXPECT_STREQ(Cvar_VariableString("t"), result);
  }
}

TEST_F(KeyRouting, SpecialCombinations) {
  const Key alt = Keyboard::KeyFromNum(Keyboard::K_ALT);
  const Key shift = Keyboard::KeyFromNum(Keyboard::K_SHIFT);
  const Key enter = Keyboard::KeyFromNum(Keyboard::K_ENTER);
  const Key escape = Keyboard::KeyFromNum(Keyboard::K_ESCAPE);
  const Key tab = Keyboard::KeyFromNum(Keyboard::K_TAB);
  // These keys are bound so that a combination which let its key through would show up in "t".
  Run("bind ENTER set t enter");
  Run("bind ESCAPE set t escape");
  Run("bind w set t w");
  Cvar_Set("t", "");

  // ALT stays down until ALT+TAB releases it, so both ENTER presses are combinations: the first
  // turns "0" into "on", the second turns it "off".
  Down(alt, 1);
  Down(enter, 2);
  EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "on");
  Up(enter, 3);
  Down(enter, 4);
  EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "off");
  Up(enter, 5);
  Down(kW, 6);  // ALT with cl_altTab: a scancode key is refused, nothing more
  Up(kW, 7);
  EXPECT_STREQ(Cvar_VariableString("t"), "w");
  Down(tab, 8);
  EXPECT_EQ(keysDownCount, 0) << "ALT+TAB releases every key";
  // The flags are already clear, so these late releases don't take keysDownCount below zero.
  Up(tab, 9);
  Up(alt, 10);

  Down(shift, 11);
  Down(escape, 12);
  EXPECT_NE(cls.keyCatchers & KEYCATCH_CONSOLE, 0);
  EXPECT_FALSE(Keyboard::GetKeyState(shift).down) << "the toggle releases every key";
  // The toggle let go of SHIFT, so it is pressed again. The console is open by now, and the
  // combination still works because it is tried before the console gets the key.
  Down(shift, 13);
  Down(escape, 14);
  EXPECT_EQ(cls.keyCatchers & KEYCATCH_CONSOLE, 0);
  Up(shift, 15);
  Up(escape, 16);
  EXPECT_STREQ(Cvar_VariableString("t"), "w") << "no combination ran a binding";
  // With ALT and SHIFT up, ENTER is an ordinary key again and its binding runs.
  Down(enter, 17);
  EXPECT_STREQ(Cvar_VariableString("t"), "enter");
}

TEST_F(KeyRouting, AKeyUpCommandRunsAtTheRelease) {
  // The plus command registers its own counterpart: IN_AddKeyUpCommand takes the running command
  // and key from the key data, so it has an effect only inside a binding.
  Cmd_AddCommand("+testcmd", [] { IN_AddKeyUpCommand(); });
  Cmd_AddCommand("-testcmd", [] { Cvar_Set("t", "released"); });
  Run("bind w +testcmd");
  Cvar_Set("t", "");
  IN_AddKeyUpCommand();  // no key runs: nothing happens
  Down(kW, 10);
  EXPECT_STREQ(Cvar_VariableString("t"), "");
  Up(kW, 20);
  EXPECT_STREQ(Cvar_VariableString("t"), "released");
  Cvar_Set("t", "");
  // A second release without a press must not run the minus command again.
  Up(kW, 30);
  EXPECT_STREQ(Cvar_VariableString("t"), "") << "the entry went with the release";
  Cmd_RemoveCommand("+testcmd");
  Cmd_RemoveCommand("-testcmd");
}

TEST_F(KeyRouting, CGameButtonsTakeTheirSlots) {
  // The position between the commas is the slot, so empty names leave gaps: attack gets slot 1 and
  // use gets slot 3.
  IN_RegisterCGameButtons(",attack,,use");
  EXPECT_EQ(IN_CGameButtonName(0), "");
  EXPECT_EQ(IN_CGameButtonName(1), "+attack");
  EXPECT_EQ(IN_CGameButtonName(2), "");
  EXPECT_EQ(IN_CGameButtonName(3), "+use");
  EXPECT_TRUE(Cmd::CommandExists("-attack"));
  // Registering the same list again must leave the names and commands in place.
  IN_RegisterCGameButtons(",attack,,use");
  EXPECT_EQ(IN_CGameButtonName(1), "+attack");
  EXPECT_TRUE(Cmd::CommandExists("+use"));

  // The binding is in upper case while the command was registered in lower case, so command names
  // match without regard to case.
  Run("bind w +ATTACK");
  Down(kW, 10);
  // The cgame slots follow the built-in buttons, so slot 1 is at BUTTON_BUILTIN_COUNT + 1.
  EXPECT_TRUE(buttons[BUTTON_BUILTIN_COUNT + 1].active);
  Up(kW, 20);
  EXPECT_FALSE(buttons[BUTTON_BUILTIN_COUNT + 1].active);

  std::string seventeen;
  // Makes b0 to b16, one name more than the 16 slots: b15 takes the last and b16 gets no command.
  for (int i = 0; i < 17; ++i) seventeen += Str::Format("%sb%d", i == 0 ? "" : ",", i);
  IN_RegisterCGameButtons(seventeen);
  EXPECT_EQ(IN_CGameButtonName(15), "+b15");
  EXPECT_FALSE(Cmd::CommandExists("+b16"));
  // A new list replaces the old one, commands included.
  EXPECT_FALSE(Cmd::CommandExists("+attack"));
  // An empty list removes the commands, which also keeps them out of later tests.
  IN_RegisterCGameButtons("");
  EXPECT_FALSE(Cmd::CommandExists("+b0"));
}

}  // namespace
