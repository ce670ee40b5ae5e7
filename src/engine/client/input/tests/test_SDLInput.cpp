// The input layer on a window of the private X server, with SDL events pushed in and SDL's
// virtual joysticks, read back from the engine's event queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/input/Input.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/keys/KeyboardLayout.h"
#include "engine/client/keys/tests/KeysTestSupport.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/EventQueue.h"
#include "engine/core/Events.h"
#include "engine/core/Format.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/tests/XvfbDisplay.h"

namespace {

using Keyboard::Key;
using Kind = Keyboard::Key::Kind;

// The events the queue holds, as texts ("key char:w hw:w down", "char 97").
std::vector<std::string> TakeEvents() {
  std::vector<std::string> texts;
  Sys::EventQueue& queue = Sys::MainEventQueue();
  // Taking an event hands over its ownership, so each one is freed at the end of its turn and the
  // queue is left empty for the next call.
  while (!queue.Empty()) {
    std::unique_ptr<Sys::EventBase> event = queue.Take();
    switch (event->type()) {
      case Sys::EventType::CONSOLE_KEY:
        texts.push_back("console");
        break;
      case Sys::EventType::KEY: {
        const auto& key = static_cast<const Sys::KeyEvent&>(*event);
        // The key comes first and the scancode second, in the order the event holds them. The
        // tests rely on this, as a release carries the two the other way round from a press.
        texts.push_back(Str::Format("key %s %s %s%s", Keyboard::KeyToString(key.key),
                                    Keyboard::KeyToString(key.scancode), key.down ? "down" : "up",
                                    key.repeat ? " repeat" : ""));
        break;
      }
      case Sys::EventType::CHAR:
        texts.push_back(
            Str::Format("char %d", static_cast<const Sys::CharEvent&>(*event).character));
        break;
      case Sys::EventType::MOUSE: {
        const auto& mouse = static_cast<const Sys::MouseEvent&>(*event);
        texts.push_back(Str::Format("mouse %d %d", mouse.dx, mouse.dy));
        break;
      }
      case Sys::EventType::MOUSE_POS: {
        const auto& pos = static_cast<const Sys::MousePosEvent&>(*event);
        texts.push_back(Str::Format("pos %d %d", pos.x, pos.y));
        break;
      }
      case Sys::EventType::JOYSTICK: {
        const auto& joy = static_cast<const Sys::JoystickEvent&>(*event);
        texts.push_back(Str::Format("axis %d %d", joy.axis, joy.value));
        break;
      }
      case Sys::EventType::FOCUS:
        texts.push_back(
            Str::Format("focus %d", int(static_cast<const Sys::FocusEvent&>(*event).focused)));
        break;
      default:
        // An unexpected kind of event still leaves a text, so it makes a comparison fail and does
        // not go unnoticed.
        texts.push_back("other");
    }
  }
  return texts;
}

using Events = std::vector<std::string>;

void PushKey(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0,
             bool repeat = false) {
  // Zeroed first, so every field not set here, the window id among them, is 0.
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  event.key.repeat = repeat;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&event);
}

void PushText(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // Copies at most what the event's fixed array holds and always ends it with a zero; a longer
  // text would be cut.
  SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
  SDL_PushEvent(&event);
}

// data1 and data2 carry the width and height for a resize and stay 0 for the other kinds. The
// window id is 0, which no real SDL window has, and DropTheRealWindowsEvents tells pushed events
// from real ones by it.
void PushWindowEvent(Uint8 kind, int data1 = 0, int data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = kind;
  event.window.data1 = data1;
  event.window.data2 = data2;
  SDL_PushEvent(&event);
}

void PushButton(Uint8 button, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  SDL_PushEvent(&event);
}

// Gives each test a real window with the input layer started on it. Tests push SDL events, let
// IN_ProcessEvents translate them and compare the texts of what reached the engine's queue. Setup
// and teardown both drain, so no event passes from one test to the next.
class SDLInput : public ::testing::Test {
 protected:
  SDLInput() {
    // The display and the hints have to be set before SDL_InitSubSystem, which picks the video
    // driver and connects to the X server.
    setenv("DISPLAY", TestSupport::XvfbDisplay::Name().c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // SDL drops joystick presses and moves while none of its windows has the keyboard focus, and
    // without a window manager the new window gets it late or not at all.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("input", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    EXPECT_NE(window_, nullptr) << SDL_GetError();
    Cvar_Get("com_unfocused", "0", Cvar::READ_ONLY);
    Cvar_Get("com_minimized", "0", Cvar::READ_ONLY);
    Cvar_Get("in_gameControllerAvailable", "0", Cvar::READ_ONLY);
    KeysTest::ResetKeys();
    IN_Init(window_);
    // Creating the window and starting the input layer can leave events behind; they are removed
    // here so that the first Poll sees what the test pushed.
    Drain();
  }
  ~SDLInput() override {
    // The input layer was given the window, so it is shut down before the window is destroyed.
    IN_Shutdown();
    Drain();
    // Reset here as well, so the skip flag cannot reach the next test.
    cgameJustStarted = false;
    KeysTest::ResetKeys();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Everything SDL and the queue hold, handled and gone.
  void Drain() {
    // The order matters: processing moves SDL's events into the engine's queue, which is emptied
    // after that.
    IN_ProcessEvents();
    TakeEvents();
  }
  // Events the pushed SDL events became, without the focus.
  Events Poll() {
    IN_ProcessEvents();
    Events events;
    for (std::string& event : TakeEvents()) {
      // rfind with position 0 compares the start of the text alone. Focus events depend on when
      // the X server hands out the focus, so they would make exact comparisons unreliable.
      if (event.rfind("focus", 0) != 0) events.push_back(std::move(event));
    }
    return events;
  }
  // What the X server sends after a mode change, gone.
  void Settle() {
    // The X server answers asynchronously; the short wait lets its events arrive before they are
    // drained.
    SDL_Delay(50);
    Drain();
  }
  bool Focus() {
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
    // Waits up to 200 * 10 ms = 2 seconds, pumping so that SDL notices the change, and then
    // reports failure instead of hanging.
    for (int i = 0; i < 200; ++i) {
      SDL_PumpEvents();
      if (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) return true;
      SDL_Delay(10);
    }
    return false;
  }

  SDL_Window* window_ = nullptr;
};

// The table covers the edges of the translation: a capital letter becomes its small one, Latin
// characters stay characters, and named keys get their key numbers. The control code 31, the high
// code points such as 0xE000, and keys the engine has no number for, such as volume up, give the
// empty key.
TEST(SDLKeys, TranslatesSymbolsAsOneTable) {
  const std::pair<SDL_Keycode, Key> cases[] = {
      {SDLK_BACKSPACE, {Kind::KEYNUM, 127}},
      {SDLK_TAB, {Kind::KEYNUM, 9}},
      {SDLK_RETURN, {Kind::KEYNUM, 13}},
      {SDLK_ESCAPE, {Kind::KEYNUM, 27}},
      {SDLK_DELETE, {Kind::KEYNUM, 140}},
      {'A', {Kind::UNICODE_CHAR, 'a'}},
      {'w', {Kind::UNICODE_CHAR, 'w'}},
      {' ', {Kind::UNICODE_CHAR, ' '}},
      {0xE9, {Kind::UNICODE_CHAR, 0xE9}},
      {0xE000, {}},
      {0xF0000, {}},
      {0x10FFFF, {}},
      {31, {}},
      {SDLK_F1, {Kind::KEYNUM, 145}},
      {SDLK_F12, {Kind::KEYNUM, 156}},
      {SDLK_F15, {Kind::KEYNUM, 159}},
      {SDLK_KP_1, {Kind::KEYNUM, 166}},
      {SDLK_KP_5, {Kind::KEYNUM, 164}},
      {SDLK_KP_9, {Kind::KEYNUM, 162}},
      {SDLK_KP_0, {Kind::KEYNUM, 170}},
      {SDLK_KP_PERIOD, {Kind::KEYNUM, 171}},
      {SDLK_NUMLOCKCLEAR, {Kind::KEYNUM, 175}},
      {SDLK_PRINTSCREEN, {Kind::KEYNUM, 333}},
      {SDLK_RALT, {Kind::KEYNUM, 136}},
      {SDLK_RGUI, {Kind::KEYNUM, 128}},
      {SDLK_MODE, {Kind::KEYNUM, 331}},
      {SDLK_SYSREQ, {Kind::KEYNUM, 334}},
      {SDLK_UNDO, {Kind::KEYNUM, 339}},
      {SDLK_APPLICATION, {Kind::KEYNUM, 330}},
      {SDLK_VOLUMEUP, {}},
  };
  for (const auto& [sym, key] : cases) {
    EXPECT_EQ(IN_TranslateSDLKey(sym, true), key) << std::hex << sym;
  }
}

// A held key repeats as another down event marked as a repeat. Text arrives separately and is
// split into code points: the single text "é€" gives the two events 233 and 8364, although it is
// five bytes of UTF-8.
TEST_F(SDLInput, KeysTextAndTheConsoleKey) {
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_W, 'w');
  PushText("w");
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_W, 'w', 0, true);
  PushKey(SDL_KEYUP, SDL_SCANCODE_W, 'w');
  PushText("é€");
  EXPECT_EQ(Poll(), (Events{"key char:w hw:w down", "char 119", "key char:w hw:w down repeat",
                            "key hw:w char:w up", "char 233", "char 8364"}));
  // The console key toggles the console and types nothing; with ALT held it is a key.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_GRAVE, '`');
  PushText("`");
  PushKey(SDL_KEYUP, SDL_SCANCODE_GRAVE, '`');
  EXPECT_EQ(Poll(), (Events{"console", "key hw:` char:` up"}));
  // Set directly in the key table, because the events of this test are read from the queue and
  // never handled, so a pushed ALT press would not mark the key as down.
  Keyboard::GetKeyState(Keyboard::KeyFromNum(Keyboard::K_ALT)).down = true;
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_GRAVE, '`');
  EXPECT_EQ(Poll(), (Events{"key char:` hw:` down"}));
}

// While cgameJustStarted is set, the key press and release, the mouse button and the motion
// vanish. The wheel and typed text still come through, which is why three events are expected from
// the six pushed.
TEST_F(SDLInput, TheSkipFlagDropsKeysMotionAndButtons) {
  cgameJustStarted = true;
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_W, 'w');
  PushKey(SDL_KEYUP, SDL_SCANCODE_W, 'w');
  PushButton(SDL_BUTTON_LEFT, true);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 1;
  SDL_PushEvent(&motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  SDL_PushEvent(&wheel);
  PushText("x");
  EXPECT_EQ(Poll(), (Events{"key MWHEELUP <INVALID KEY> down", "key MWHEELUP <INVALID KEY> up",
                            "char 120"}));
  cgameJustStarted = false;
}

TEST_F(SDLInput, MouseButtonsAndTheWheel) {
  // SDL numbers the middle button 2 and the right one 3, while the engine calls them MOUSE3 and
  // MOUSE2. From 6 on the sixteen AUX keys follow: 21 is AUX16, and 22 wraps round to AUX1.
  const std::pair<Uint8, const char*> buttons[] = {
      {1, "MOUSE1"}, {2, "MOUSE3"}, {3, "MOUSE2"}, {4, "MOUSE4"},
      {5, "MOUSE5"}, {6, "AUX1"},   {21, "AUX16"}, {22, "AUX1"},
  };
  for (const auto& [button, name] : buttons) {
    PushButton(button, true);
    PushButton(button, false);
    std::string key = Str::Format("key %s <INVALID KEY> ", name);
    EXPECT_EQ(Poll(), (Events{key + "down", key + "up"})) << int(button);
  }
  // The direction comes from y alone: the third event moves only sideways, with y at 0, and comes
  // out as MWHEELDOWN.
  const std::pair<int, int> wheels[] = {{0, 1}, {0, -1}, {3, 0}};
  const char* names[] = {"MWHEELUP", "MWHEELDOWN", "MWHEELDOWN"};
  for (int i = 0; i < 3; ++i) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = wheels[i].first;
    event.wheel.y = wheels[i].second;
    SDL_PushEvent(&event);
    std::string key = Str::Format("key %s <INVALID KEY> ", names[i]);
    // A wheel step has no release of its own, so one SDL event gives both the press and the
    // release.
    EXPECT_EQ(Poll(), (Events{key + "down", key + "up"}));
  }
}

// Keeps the X server's own events for the real window (mapping, exposure, focus arriving late
// without a window manager) out of the queue, so only the pushed ones (window id 0) are seen.
int DropTheRealWindowsEvents(void* window, SDL_Event* event) {
  // SDL drops an event when the filter returns 0. Other kinds of events pass, and so do window
  // events with an id other than the real window's.
  return event->type != SDL_WINDOWEVENT ||
         event->window.windowID != SDL_GetWindowID(static_cast<SDL_Window*>(window));
}

TEST_F(SDLInput, WindowEventsSetTheFocusCvarsAndTheSize) {
  SDL_SetEventFilter(DropTheRealWindowsEvents, window_);
  // Removes the filter however the test ends, and before the fixture destroys the window the
  // filter was given.
  struct FilterOff {
    ~FilterOff() { SDL_SetEventFilter(nullptr, nullptr); }
  } filterOff;
  Drain();
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  Poll();
  EXPECT_EQ(Cvar::GetValue("com_minimized"), "1");
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Poll();
  EXPECT_EQ(Cvar::GetValue("com_minimized"), "0");
  EXPECT_EQ(Cvar::GetValue("com_unfocused"), "1");
  // Processing again with the focus unchanged posts nothing.
  IN_ProcessEvents();
  EXPECT_EQ(TakeEvents(), Events{}) << "focus 0 was the last posted value";
  // Gaining the focus also clears com_minimized: no restored event is pushed here, yet both cvars
  // end at 0.
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  IN_ProcessEvents();
  EXPECT_EQ(Cvar::GetValue("com_minimized"), "0");
  EXPECT_EQ(Cvar::GetValue("com_unfocused"), "0");
  // A second round before the queue is read: one "focus 1" in total shows that the focus is posted
  // when it changes and not on each call.
  IN_ProcessEvents();
  EXPECT_EQ(TakeEvents(), Events{"focus 1"});

  Cvar_Get("r_allowResize", "0", 0);
  Cvar_Get("r_customwidth", "320", 0);
  Cvar_Get("r_customheight", "240", 0);
  Cvar_Get("r_mode", "3", 0);
  // With r_allowResize at 0 the new size is ignored. With it at 1 the size goes into the custom
  // width and height, and r_mode becomes -1 to select them.
  PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 800, 600);
  Poll();
  EXPECT_EQ(Cvar::GetValue("r_customwidth"), "320");
  Cvar_Set("r_allowResize", "1");
  PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 800, 600);
  Poll();
  EXPECT_EQ(Cvar::GetValue("r_customwidth"), "800");
  EXPECT_EQ(Cvar::GetValue("r_customheight"), "600");
  EXPECT_EQ(Cvar::GetValue("r_mode"), "-1");
}

// Goes through the three modes: 0 reports relative motion, 1 reports positions with the cursor
// hidden, and 2 shows the cursor. The level is raised to debug so that the captured log holds the
// messages about refused or repeated requests.
TEST_F(SDLInput, MouseModes) {
  TestSupport::CaptureTarget log;
  Cvar_Set("logs.level.client.mouse", "debug");
  ASSERT_TRUE(Focus());
  IN_SetMouseMode(0);
  EXPECT_EQ(IN_GetMouseMode(), 0);
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
  Settle();
  // The event carries both a relative motion (7, -3) and a position (50, 60), so the same event
  // pushed in two modes shows which pair the layer reads.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 7;
  motion.motion.yrel = -3;
  motion.motion.x = 50;
  motion.motion.y = 60;
  SDL_PushEvent(&motion);
  Events events = Poll();
  ASSERT_FALSE(events.empty());
  // Only the last event is compared, since real motion events from the X server may come before
  // the pushed one.
  EXPECT_EQ(events.back(), "mouse 7 -3");
  IN_SetMouseMode(0);
  EXPECT_TRUE(log.Contains("Mouse mode: already in mode 0"));
  IN_SetMouseMode(1);
  Settle();  // the warp to the centre
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  SDL_PushEvent(&motion);
  EXPECT_EQ(Poll().back(), "pos 50 60");
  // An unknown mode is logged and leaves the current one, 1, in place.
  IN_SetMouseMode(3);
  EXPECT_TRUE(log.Contains("Invalid mouse mode requested"));
  EXPECT_EQ(IN_GetMouseMode(), 1);
  // With in_nograb set, a request for mode 0 ends in mode 2, so the mouse is not captured.
  Cvar_Set("in_nograb", "1");
  IN_SetMouseMode(0);
  EXPECT_EQ(IN_GetMouseMode(), 2);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  Cvar_Set("in_nograb", "0");
  SDL_MinimizeWindow(window_);
  // Waits up to a second for the window to be minimized. Without a window manager this may never
  // happen, so the checks below run only if it did.
  for (int i = 0; i < 100 && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED); ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) {
    IN_SetMouseMode(1);
    EXPECT_TRUE(log.Contains("Mouse mode: mode 1 not allowed now"));
    EXPECT_EQ(IN_GetMouseMode(), 2);
  }
  Cvar_Set("logs.level.client.mouse", "notice");
}

TEST_F(SDLInput, KeyboardDebugNamesTheModifiersInOrder) {
  TestSupport::CaptureTarget log;
  Cvar_Set("in_keyboardDebug", "1");
  // A bit mask has no order, so the order of the names in the log is the layer's own. The scancode
  // of Q is 20, printed as 0x014.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_Q, 'q', KMOD_RALT | KMOD_LSHIFT | KMOD_NUM | KMOD_CAPS);
  PushKey(SDL_KEYUP, SDL_SCANCODE_Q, 'q');
  Poll();
  Cvar_Set("in_keyboardDebug", "0");
  EXPECT_TRUE(
      log.Contains("KMOD_LSHIFT KMOD_RALT KMOD_NUMKMOD_CAPS + scancode = 0x014 | SDL "
                   "name = \"Q\" | keycode bind = char:q | scancode bind = hw:q"))
      << testing::PrintToString(log.Lines());
  EXPECT_TRUE(log.Contains("- scancode = 0x014"));
}

// Sets the X server's keyboard layout and waits until SDL has read the new keymap.
bool SetLayout(const std::string& layout, SDL_Scancode scancode, SDL_Keycode types) {
  // The timeout bounds setxkbmap, so an unresponsive display fails the test instead of hanging it.
  const std::string command = "timeout 10 setxkbmap -display " + TestSupport::XvfbDisplay::Name() +
                              " " + layout + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  // The new keymap reaches SDL as an event some time after the tool has ended. The loop pumps for
  // up to 2 seconds until the given scancode types the expected character.
  for (int i = 0; i < 200; ++i) {
    SDL_PumpEvents();
    if (SDL_GetKeyFromScancode(scancode) == types) return true;
    SDL_Delay(10);
  }
  return false;
}

TEST_F(SDLInput, BareCharactersNameTheKeyThatTypesThemOnTheLayout) {
  ASSERT_TRUE(SetLayout("fr", SDL_SCANCODE_Q, 'a')) << "no French layout";
  // The key at the place of Q on a US keyboard, which types "a" on the French layout. A bare "a"
  // therefore means this key, while "hw:a" names the US position whatever the layout is.
  const Key usQ{Kind::SCANCODE, SDL_SCANCODE_Q};
  EXPECT_EQ(Keyboard::StringToKey("a"), usQ);
  EXPECT_EQ(Keyboard::StringToKey("A"), usQ);
  EXPECT_EQ(Keyboard::StringToKey("hw:a"), (Key{Kind::SCANCODE, SDL_SCANCODE_A}));
  EXPECT_EQ(Keyboard::KeyDisplayName(usQ), Keyboard::KeyToString(usQ) + " (a)");
  EXPECT_EQ(Keyboard::KeyDisplayName({Kind::SCANCODE, SDL_SCANCODE_T}),
            Keyboard::KeyToString({Kind::SCANCODE, SDL_SCANCODE_T}))
      << "a key that types the same character shows its name alone";
  EXPECT_EQ(Keyboard::LayoutCharForScancode(SDL_SCANCODE_Q), 'a');
  EXPECT_EQ(Keyboard::LayoutCharForScancode(SDL_SCANCODE_A), 'q');
  // Puts the US layout back, as the X server outlives this test. The same name now finds another
  // key, so names are resolved against the current layout.
  EXPECT_TRUE(SetLayout("us", SDL_SCANCODE_Q, 'q'));
  EXPECT_EQ(Keyboard::StringToKey("a"), (Key{Kind::SCANCODE, SDL_SCANCODE_A}));
}

TEST_F(SDLInput, JoystickButtonsHatsAndAxes) {
  Cvar_Set("in_joystick", "1");
  Cvar_Set("in_joystickNo", "5");
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  // A virtual device with 8 axes, 3 buttons and 2 hats, numbered from 0.
  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 8, 3, 2);
  ASSERT_GE(device, 0) << SDL_GetError();
  IN_Restart();
  EXPECT_EQ(Cvar::GetValue("in_joystickNo"), "0") << "out of range goes back to 0";
  Cvar_Set("in_joystickNo", Str::Format("%d", device).c_str());
  IN_Restart();
  // SDL finds a joystick by its instance id only while it is open, so a result here shows that
  // IN_Restart opened the chosen device.
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
  ASSERT_NE(joystick, nullptr);
  Drain();

  // The engine counts joystick buttons from 1, so SDL's button 2 is JOY3.
  SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
  EXPECT_EQ(Poll(), Events{"key JOY3 <INVALID KEY> down"});
  SDL_JoystickSetVirtualButton(joystick, 2, SDL_RELEASED);
  // A diagonal holds two of the hat's direction keys at once. The button release above was not
  // polled yet, so it shows up in the same poll, before the hat's keys.
  SDL_JoystickSetVirtualHat(joystick, 1, SDL_HAT_RIGHTUP);
  EXPECT_EQ(Poll(), (Events{"key JOY3 <INVALID KEY> up", "key JOY25 <INVALID KEY> down",
                            "key JOY26 <INVALID KEY> down"}));
  // When the hat moves on, the keys it leaves are released before the new one is pressed.
  SDL_JoystickSetVirtualHat(joystick, 1, SDL_HAT_DOWN);
  EXPECT_EQ(Poll(), (Events{"key JOY25 <INVALID KEY> up", "key JOY26 <INVALID KEY> up",
                            "key JOY27 <INVALID KEY> down"}));
  // Digital axes: axis 0 negative LEFTARROW, axis 2 positive JOY17.
  SDL_JoystickSetVirtualAxis(joystick, 0, -30000);
  SDL_JoystickSetVirtualAxis(joystick, 2, 30000);
  EXPECT_EQ(Poll(), (Events{"key LEFTARROW <INVALID KEY> down", "key JOY17 <INVALID KEY> down"}));
  SDL_JoystickSetVirtualAxis(joystick, 0, 1000);  // inside the dead zone
  EXPECT_EQ(Poll(), Events{"key LEFTARROW <INVALID KEY> up"});
  // Analog axes post values that changed, 0 inside the dead zone.
  Cvar_Set("in_joystickUseAnalog", "1");
  // Axis 2 still stands at 30000 from before, so the first analog poll posts it along with axis 1.
  // Axis 0 rests in the dead zone and posts nothing.
  SDL_JoystickSetVirtualAxis(joystick, 1, 20000);
  EXPECT_EQ(Poll(), (Events{"axis 1 20000", "axis 2 30000"}));
  EXPECT_EQ(Poll(), Events{});
  SDL_JoystickSetVirtualAxis(joystick, 1, 100);
  EXPECT_EQ(Poll(), Events{"axis 1 0"});
  Cvar_Set("in_joystickUseAnalog", "0");

  // The input layer lets go of the device before it is detached, and is started again at the end
  // so that the fixture's destructor has something to shut down.
  IN_Shutdown();
  SDL_JoystickDetachVirtual(device);
  Cvar_Set("in_joystick", "0");
  IN_Init(window_);
}

TEST_F(SDLInput, AGameControllerHasButtonsSticksAndTriggers) {
  SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  // SDL must recognise the device as a game controller; otherwise the layer would treat it as a
  // plain joystick and the checks below would mean nothing.
  ASSERT_TRUE(SDL_IsGameController(device));
  Cvar_Set("in_joystick", "1");
  Cvar_Set("in_joystickNo", Str::Format("%d", device).c_str());
  IN_Restart();
  EXPECT_EQ(Cvar::GetValue("in_gameControllerAvailable"), "1");
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
  ASSERT_NE(joystick, nullptr);
  const Events centred{"axis 0 0", "axis 1 0", "axis 4 0", "axis 5 0"};
  EXPECT_EQ(Poll(), centred) << "sticks in the dead zone post 0 on every poll";
  EXPECT_EQ(Poll(), centred);

  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 32767);
  // Stick values are scaled to -127..127, and the left stick's Y and the right stick's X change
  // sign: 32767 gives -127, and -32768 gives 127. A right stick pushed left thus turns the view
  // left, since JoystickMove adds axis 4 to the yaw.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
  EXPECT_EQ(Poll(), (Events{"key CONTROLLER_B <INVALID KEY> down", "axis 0 127", "axis 1 -127",
                            "axis 4 127", "axis 5 0", "key CONTROLLER_RT <INVALID KEY> down"}))
      << "no digital-axis keys with a controller";
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  // The sticks are still held and post their axes on this poll too, so only the last event, the
  // trigger's release, is compared.
  Events released = Poll();
  ASSERT_FALSE(released.empty());
  EXPECT_EQ(released.back(), "key CONTROLLER_RT <INVALID KEY> up");

  IN_Shutdown();
  SDL_JoystickDetachVirtual(device);
  Cvar_Set("in_joystick", "0");
  // The cvar is read-only and has to be forced back to 0, so that no controller is reported once
  // the device is gone.
  Cvar::SetValueForce("in_gameControllerAvailable", "0");
  IN_Init(window_);
}

}  // namespace
