// The cgame module's key, binding and button calls, sent by the services probe as the module.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/vm/ServiceMessages.h"
#include "engine/client/cgamecalls/KeyCalls.h"
#include "engine/client/cgamecalls/tests/ProbeModule.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/keys/tests/KeysTestSupport.h"
#include "engine/client/routing/KeyEvents.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CommandText.h"
#include "engine/core/Format.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

using CGame::KeyValue;
using Keyboard::Key;
using Kind = Keyboard::Key::Kind;
using ProbeModule::Encode;
using Keys = std::vector<KeyValue>;

// Plays the module through the services probe, sending the minor numbers below and checking the
// reply or the key, binding and button state the client is left with. Asynchronous calls go
// through a helper that forces a following step, since their effect is not visible before it. Key
// events and key releases only queue their commands, so tests run the queue before they look at a
// button. The key table, the buttons, the cvars and the connection state are global and are reset
// between tests.
constexpr uint32_t kRegisterButtons = 10;
constexpr uint32_t kAddKeyUpCommand = 13;
constexpr uint32_t kGetKeysForBinds = 74;
constexpr uint32_t kGetConsoleKeys = 75;
constexpr uint32_t kSetConsoleKeys = 76;
constexpr uint32_t kCharForScancode = 77;
constexpr uint32_t kSetBinding = 78;
constexpr uint32_t kReleaseAllKeys = 79;
constexpr uint32_t kClearButtons = 80;
constexpr uint32_t kKeysDown = 81;

// The engine's form of a key. In messages the same key travels as a pair of numbers, the kind
// first: 1 for a character, 2 for a key number and 3 for a hardware scancode, so x is {1, 'x'}.
const Key kCharX{Kind::UNICODE_CHAR, 'x'};
const Key kCharY{Kind::UNICODE_CHAR, 'y'};

class KeyCalls : public ProbeModule::ProbeCGame {
 protected:
  // Commands outlive a single test, so setkeydata is added only if an earlier test has not already
  // done it.
  KeyCalls() {
    // The application registers it above the client.
    if (!Cmd::CommandExists("setkeydata")) Cmd_AddCommand("setkeydata", CL_SetKeyData_f);
    KeysTest::ResetKeys();
  }
  // The empty button list removes the commands a test registered. It is sent here, before the base
  // class is destroyed, because it still needs the probe.
  ~KeyCalls() override {
    Async(kRegisterButtons, Encode(std::string()));
    Cmd::ExecuteQueuedCommands();
    IN_ClearButtons();
    KeysTest::ResetKeys();
    cls.state = CA_DISCONNECTED;
  }

  // An asynchronous call, served before the module's next synchronous one.
  void Async(uint32_t minor, const std::string& payload) {
    Minor(minor, payload, false);
    // Asking for the events is a synchronous step, so the message has been served when this
    // returns. It also discards the events so far, and later comparisons start from none.
    Events();
  }
  std::vector<std::string> Slots() {
    std::vector<std::string> slots;
    for (int slot = 0; slot < kCGameButtons; ++slot) slots.push_back(IN_CGameButtonName(slot));
    return slots;
  }
};

TEST_F(KeyCalls, ButtonListsFillTheSlotsInOrder) {
  // The position in the list is the slot number: the entries are empty, attack, empty and use, so
  // the names land in slots 1 and 3.
  Async(kRegisterButtons, Encode(std::string(",attack,,use")));
  std::vector<std::string> expected(kCGameButtons);
  expected[1] = "+attack";
  expected[3] = "+use";
  EXPECT_EQ(Slots(), expected) << "an empty entry leaves its slot empty";
  for (const char* name : {"+attack", "-attack", "+use", "-use"}) {
    EXPECT_TRUE(Cmd::CommandExists(name)) << name;
  }

  // The button handler holds the module's button; minor 80 clears it.
  Execute("+attack");
  // The module's buttons follow the built-in ones in the array, so slot 1 is found at
  // BUTTON_BUILTIN_COUNT + 1.
  EXPECT_TRUE(buttons[BUTTON_BUILTIN_COUNT + 1].active);
  EXPECT_TRUE(buttons[BUTTON_BUILTIN_COUNT + 1].wasPressed);
  Async(kClearButtons, "");
  EXPECT_FALSE(buttons[BUTTON_BUILTIN_COUNT + 1].active);
  EXPECT_FALSE(buttons[BUTTON_BUILTIN_COUNT + 1].wasPressed);

  // Again with the same list: removed, then registered again, the slots unchanged.
  TestSupport::CaptureTarget log;
  Async(kRegisterButtons, Encode(std::string(",attack,,use")));
  EXPECT_EQ(Slots(), expected);
  EXPECT_TRUE(Cmd::CommandExists("-use"));
  EXPECT_TRUE(log.Lines().empty()) << testing::PrintToString(log.Lines());

  // Seventeen names, b0 to b16, for sixteen slots: b15 takes the last one, and b16 is left without
  // a command and named in the warning.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += Str::Format("%sb%d", i == 0 ? "" : ",", i);
  Async(kRegisterButtons, Encode(seventeen));
  EXPECT_EQ(Slots().back(), "+b15");
  EXPECT_FALSE(Cmd::CommandExists("+attack")) << "the old list's commands are gone";
  EXPECT_FALSE(Cmd::CommandExists("+b16"));
  EXPECT_TRUE(log.Contains("cgame: some button commands left unregistered (\"b16\")"))
      << testing::PrintToString(log.Lines());
}

// The module's "+" command run by a key adds its "-" form to that key's release.
TEST_F(KeyCalls, AKeyUpCommandRunsWhenTheKeyIsReleased) {
  Step("addCommand", {"+probe", ""});
  Step("addCommand", {"-probe", ""});
  // Makes the probe answer its next console command with the add key-up call, so the call arrives
  // while that command is still running.
  Step("onEngine",
       {std::to_string(VM::VMCommandMsg::id), ProbeModule::Id(0, kAddKeyUpCommand), "", "1"});
  // Marks x as the key whose binding is running, as a real key press would. The call made during
  // +probe then stores -probe for the release of x. The setkeydata without arguments ends the
  // key's turn.
  Execute(Str::Format("setkeydata %d x 100", CL_KeyUpId()));
  Execute("+probe");
  Execute("setkeydata");
  EXPECT_EQ(Events(), (std::vector<std::string>{"command +probe", "raw "}));
  // The release must carry the current key-up id and the same key to find the stored command.
  Execute(Str::Format("keyup %d x 200", CL_KeyUpId()));
  EXPECT_EQ(Events(), std::vector<std::string>{"command -probe"});
  Execute(Str::Format("keyup %d x 300", CL_KeyUpId()));
  EXPECT_TRUE(Events().empty()) << "the list runs once";

  // While no key runs a command nothing is added, and the call still replies.
  Step("onEngine",
       {std::to_string(VM::VMCommandMsg::id), ProbeModule::Id(0, kAddKeyUpCommand), "", "1"});
  // No setkeydata came before this, so there is no key to attach the command to, and the later
  // release finds nothing to run.
  Execute("+probe");
  EXPECT_EQ(Events(), (std::vector<std::string>{"command +probe", "raw "}));
  Execute(Str::Format("keyup %d x 400", CL_KeyUpId()));
  EXPECT_TRUE(Events().empty());
  Step("removeCommand", {"+probe"});
  Step("removeCommand", {"-probe"});
}

TEST_F(KeyCalls, KeysForBindsFollowTheEffectiveBindingOfTheTeam) {
  // x is bound for all teams, y only for teams 1 and 2 with different commands. Team 1 thus finds
  // x alone, team 3 falls back to x's general binding, and team 2 finds both keys.
  Keyboard::SetBinding(kCharX, Keyboard::kAllTeams, "+keycalls");
  Keyboard::SetBinding(kCharY, 2, "+KeyCalls");
  Keyboard::SetBinding(kCharY, 1, "other");
  const KeyValue x{1, 'x'};
  const KeyValue y{1, 'y'};
  EXPECT_EQ(Minor(kGetKeysForBinds, Encode(int32_t(1), std::vector<std::string>{"+keycalls"})),
            Encode(std::vector<Keys>{{x}}))
      << "y's team binding hides the default one";
  EXPECT_EQ(Minor(kGetKeysForBinds, Encode(int32_t(3), std::vector<std::string>{"+keycalls"})),
            Encode(std::vector<Keys>{{x}}));
  EXPECT_EQ(Minor(kGetKeysForBinds,
                  Encode(int32_t(4), std::vector<std::string>{"+keycalls", "other", ""})),
            Encode(std::vector<Keys>(3)))
      << "a team outside 0..3: one empty list per command";
  std::vector<Keys> team2 = ::CGameCalls::GetKeysForBinds(2, {"+KEYCALLS", "unbound"});
  ASSERT_EQ(team2.size(), 2u);
  // Sorted because the test does not depend on the order in which the keys of one command are
  // returned.
  std::ranges::sort(team2[0]);
  EXPECT_EQ(team2[0], (Keys{x, y})) << "case is ignored";
  EXPECT_TRUE(team2[1].empty());
}

TEST_F(KeyCalls, ConsoleKeysAreReadAndSetByName) {
  Cvar_Set("cl_consoleKeys", "hw:` F1");
  EXPECT_EQ(Minor(kGetConsoleKeys, ""), Encode(Keys{{3, SDL_SCANCODE_GRAVE}, {2, Keyboard::K_F1}}));
  // Of the five keys, {0, 0} has no kind and 0xE000 lies in Unicode's private use area, so both
  // are skipped. The other three keep their order, with 'A' stored as a. Scancode 53 is the grave
  // key, written back as hw:`.
  Async(kSetConsoleKeys, Encode(Keys{{1, 0x60}, {0, 0}, {1, 0xE000}, {1, 'A'}, {3, 53}}));
  EXPECT_EQ(Cvar::GetValue("cl_consoleKeys"), "char:` char:a hw:`")
      << "invalid keys are left out, a capital letter is its small one";
  EXPECT_EQ(Minor(kGetConsoleKeys, ""), Encode(Keys{{1, 0x60}, {1, 'a'}, {3, 53}}));
  Cvar_Set("cl_consoleKeys", "");
}

TEST_F(KeyCalls, SetBindingValidatesTheKey) {
  // Sent as a capital Q but stored under q, and for team 2 alone: team 1 sees no binding.
  Async(kSetBinding, Encode(KeyValue{1, 'Q'}, int32_t(2), std::string("+use")));
  EXPECT_EQ(Keyboard::EffectiveBinding(Keyboard::GetKeyState({Kind::UNICODE_CHAR, 'q'}), 2),
            "+use");
  EXPECT_FALSE(Keyboard::EffectiveBinding(Keyboard::GetKeyState({Kind::UNICODE_CHAR, 'q'}), 1));

  TestSupport::CaptureTarget log;
  // A key number out of range, a private use character and an unknown kind. Each is logged once
  // and binds nothing.
  for (const KeyValue& invalid : {KeyValue{2, 400}, KeyValue{1, 0xF000}, KeyValue{7, 1}}) {
    Async(kSetBinding, Encode(invalid, int32_t(0), std::string("+use")));
  }
  EXPECT_EQ(log.CountContaining("Invalid key in SetBindingMsg"), 3);
  // Searches the whole table for every team, so a binding that landed on some other key would be
  // found. Only q is skipped, as it was bound above.
  for (const auto& [key, state] : Keyboard::GetKeyTable()) {
    if (key == Key{Kind::UNICODE_CHAR, 'q'}) continue;
    for (const auto& binding : state.binding) EXPECT_FALSE(binding) << Keyboard::KeyToString(key);
  }

  Async(kSetBinding, Encode(KeyValue{1, 'q'}, int32_t(2), std::string()));
  EXPECT_FALSE(Keyboard::EffectiveBinding(Keyboard::GetKeyState({Kind::UNICODE_CHAR, 'q'}), 2))
      << "an empty command removes the binding";
}

TEST_F(KeyCalls, KeysDownAnswerTheKeyTableAndNumLock) {
  Keyboard::GetKeyState(kCharX).down = true;
  Keyboard::GetKeyState(Keyboard::KeyFromNum(Keyboard::K_KP_NUMLOCK)).down = true;
  // The reply has one byte per key asked, in the same order, so invalid keys answer 0 rather than
  // being left out. 'X' finds the held x, and the snowman 0x2603 is a valid character that is not
  // in the table.
  const Keys keys{{2, Keyboard::K_KP_NUMLOCK}, {1, 'X'}, {1, 0x2603}, {0, 0}, {2, 0}, {1, 0xE123}};
  // SDL's modifier state is global to the process, so it is set explicitly before each question
  // and cleared again at the end.
  SDL_SetModState(KMOD_NONE);
  EXPECT_EQ(Minor(kKeysDown, Encode(keys)), Encode(std::vector<uint8_t>{0, 1, 0, 0, 0, 0}))
      << "KP_NUMLOCK is the Num Lock state, not the key";
  SDL_SetModState(KMOD_NUM);
  EXPECT_EQ(Minor(kKeysDown, Encode(keys)), Encode(std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));
  SDL_SetModState(KMOD_NONE);
  EXPECT_FALSE(Keyboard::GetKeyTable().contains({Kind::UNICODE_CHAR, 0x2603}))
      << "asking adds no key to the table";
}

TEST_F(KeyCalls, ReleasingAllKeysReleasesTheHeldButtons) {
  Keyboard::SetBinding(kCharX, Keyboard::kAllTeams, "+forward");
  // Bindings run when the game is active and nothing catches the keys; without both settings
  // +forward would not be queued.
  cls.state = CA_ACTIVE;
  cls.keyCatchers = 0;
  CL_KeyDownEvent(kCharX, {}, 100);
  Cmd::ExecuteQueuedCommands();
  ASSERT_TRUE(buttons[BUTTON_FORWARD].active);
  const int oldId = CL_KeyUpId();
  Async(kReleaseAllKeys, "");
  // Releasing the keys queues their release commands, so the button stays active until the queue
  // has run.
  Cmd::ExecuteQueuedCommands();
  EXPECT_FALSE(Keyboard::GetKeyState(kCharX).down);
  EXPECT_FALSE(buttons[BUTTON_FORWARD].active);
  EXPECT_NE(CL_KeyUpId(), oldId) << "key-up commands queued before are stale now";
}

TEST_F(KeyCalls, ScancodeCharactersFallBackToAUSKeyboard) {
  // Letters, digits and the grave key give their US characters. F1 types nothing and answers 0, as
  // do 0, a negative number and 600, which is past SDL's 512 scancodes.
  const std::pair<int32_t, int32_t> cases[] = {
      {SDL_SCANCODE_A, 'a'},
      {SDL_SCANCODE_1, '1'},
      {SDL_SCANCODE_GRAVE, '`'},
      {SDL_SCANCODE_F1, 0},
      {0, 0},
      {-5, 0},
      {600, 0},
  };
  for (const auto& [scancode, character] : cases) {
    EXPECT_EQ(Minor(kCharForScancode, Encode(scancode)), Encode(character)) << scancode;
  }
}

// Message 4: a key the module takes runs no binding.
TEST_F(KeyCalls, AKeyTheModuleTakesRunsNoBinding) {
  cls.state = CA_ACTIVE;
  cls.keyCatchers = 0;
  Keyboard::SetBinding(kCharX, Keyboard::kAllTeams, "+forward");
  // The probe now reports each key as taken. The event shows that the module was asked, and the
  // inactive button shows that its answer stopped the binding.
  Step("consumeKeys", {"1"});
  CL_KeyDownEvent(kCharX, {}, 100);
  Cmd::ExecuteQueuedCommands();
  EXPECT_FALSE(buttons[BUTTON_FORWARD].active);
  EXPECT_EQ(Events(), std::vector<std::string>{"engine 4 9"});
  // The key goes up before the second press, so that the press at 200 counts as a new one and not
  // as a held key.
  CL_KeyUpEvent(kCharX, 150);
  Step("consumeKeys", {"0"});
  CL_KeyDownEvent(kCharX, {}, 200);
  Cmd::ExecuteQueuedCommands();
  EXPECT_TRUE(buttons[BUTTON_FORWARD].active);
  CL_KeyUpEvent(kCharX, 300);
  Cmd::ExecuteQueuedCommands();
  EXPECT_FALSE(buttons[BUTTON_FORWARD].active);
}

}  // namespace
