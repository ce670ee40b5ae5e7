/*
 * Turns SDL input into engine events on the event queue and keeps the mouse mode and the focus and
 * minimised cvars in step with the window. IN_Init stores the window and must run before the rest
 * is of use; after that IN_ProcessEvents polls the joystick, posts a changed focus and drains
 * SDL's queue through HandleEvent. Key and mouse-button input passes through IN_PostKey, which
 * filters and timestamps it, while text, mouse movement and console keys are queued directly. The
 * handlers share the current mouse mode and the one-event text suppression flag.
 */
#include "engine/client/input/Input.h"

#include <SDL.h>

#include <memory>
#include <string>

#include "engine/client/input/InputEvents.h"
#include "engine/client/input/Joystick.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/EventQueue.h"
#include "engine/core/Events.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"

bool cgameJustStarted = false;

namespace {

using Keyboard::Key;

constexpr int kNoFocusPosted = 0;

SDL_Window* inputWindow = nullptr;
// The mode in force, not the last one asked for: a refused request leaves it alone. HandleEvent
// reads it to choose between relative and absolute mouse events.
int mouseMode = 2;
// Makes the next mode change apply even when the mode stays.
bool forceMouseMode = true;
int lastPostedFocus = kNoFocusPosted;
// The text input SDL sends after a console key would type the key's character.
bool dropNextTextInput = false;

const Log::Logger mouseLog("client.mouse");

struct InputCvar {
  const char* name;
  const char* value;
  int flags;
};
// IN_Init registers these before it starts the joystick, because IN_InitJoystick decides from
// "in_joystick" whether to open a device.
constexpr InputCvar kInputCvars[] = {
    {"in_keyboardDebug", "0", Cvar::TEMPORARY},
    {"in_nograb", "0", 0},
    {"in_joystick", "0", Cvar::LATCH_LEGACY},
    {"in_joystickThreshold", "0.15", 0},
    {"in_gameControllerTriggerDeadzone", "0.5", 0},
    {"in_gameControllerDebug", "0", Cvar::TEMPORARY},
};

bool CvarSet(const char* name) { return Cvar_VariableValue(name) != 0.0f; }

bool VideoRuns() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Without a window this is false, so IN_SetMouseMode then refuses modes 0 and 1.
bool WindowHasFocus() {
  return inputWindow != nullptr && (SDL_GetWindowFlags(inputWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool WindowMinimized() {
  return inputWindow != nullptr && (SDL_GetWindowFlags(inputWindow) & SDL_WINDOW_MINIMIZED) != 0;
}

void SetFlagCvar(const char* name, bool on) { Cvar::SetValueForce(name, on ? "1" : "0"); }

// Either form may match, so a console key can be given by its place on the keyboard or by the
// symbol the layout puts there.
bool IsConsoleKey(const Key& scancode, const Key& key) {
  for (const Key& consoleKey : Keyboard::GetConsoleKeys()) {
    if (consoleKey == scancode || consoleKey == key) return true;
  }
  return false;
}

// SDL numbers the middle button 2 and the right one 3, while the engine's second button is the
// right one, so the two cross over here. Buttons from 6 up share 16 auxiliary keys: 6 gives
// K_AUX1, 21 gives K_AUX1 + 15 and 22 wraps round to K_AUX1. Other numbers give an invalid key,
// which HandleEvent drops.
Key MouseButtonKey(int button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return Keyboard::KeyFromNum(Keyboard::K_MOUSE1);
    case SDL_BUTTON_MIDDLE:
      return Keyboard::KeyFromNum(Keyboard::K_MOUSE3);
    case SDL_BUTTON_RIGHT:
      return Keyboard::KeyFromNum(Keyboard::K_MOUSE2);
    case SDL_BUTTON_X1:
      return Keyboard::KeyFromNum(Keyboard::K_MOUSE4);
    case SDL_BUTTON_X2:
      return Keyboard::KeyFromNum(Keyboard::K_MOUSE5);
    default:
      if (button < 6) return {};
      return Keyboard::KeyFromNum(Keyboard::K_AUX1 + (button - 6) % 16);
  }
}

struct ModifierName {
  Uint16 bit;
  const char* name;
};
constexpr ModifierName kModifierNames[] = {
    {KMOD_LSHIFT, "KMOD_LSHIFT "}, {KMOD_RSHIFT, "KMOD_RSHIFT "}, {KMOD_LCTRL, "KMOD_LCTRL "},
    {KMOD_RCTRL, "KMOD_RCTRL "},   {KMOD_LALT, "KMOD_LALT "},     {KMOD_RALT, "KMOD_RALT "},
    {KMOD_LGUI, "KMOD_LGUI "},     {KMOD_RGUI, "KMOD_RGUI "},     {KMOD_NUM, "KMOD_NUM"},
    {KMOD_CAPS, "KMOD_CAPS "},     {KMOD_MODE, "KMOD_MODE "},     {0x8000, "KMOD_RESERVED "},
};

void LogKey(const SDL_KeyboardEvent& event, const Key& key, const Key& scancode) {
  if (!CvarSet("in_keyboardDebug")) return;
  std::string modifiers;
  for (const ModifierName& modifier : kModifierNames) {
    if (event.keysym.mod & modifier.bit) modifiers += modifier.name;
  }
  Log::Notice("%s%c scancode = 0x%03x | SDL name = \"%s\" | keycode bind = %s | scancode bind = %s",
              modifiers, event.type == SDL_KEYDOWN ? '+' : '-', int(event.keysym.scancode),
              SDL_GetKeyName(event.keysym.sym), Keyboard::KeyToString(key),
              Keyboard::KeyToString(scancode));
}

void HandleKeyDown(const SDL_KeyboardEvent& event) {
  Key scancode = Keyboard::ScancodeKey(int(event.keysym.scancode));
  Key key = IN_TranslateSDLKey(event.keysym.sym, true);
  LogKey(event, key, scancode);
  bool altHeld = Keyboard::GetKeyState(Keyboard::KeyFromNum(Keyboard::K_ALT)).down;
  // With Alt held a console key goes on as an ordinary key; otherwise it becomes a console event
  // and no key event is posted for the press.
  if (!altHeld && IsConsoleKey(scancode, key)) {
    Com_QueueEvent(std::make_unique<Sys::ConsoleKeyEvent>());
    dropNextTextInput = true;
    return;
  }
  IN_PostKey(key, scancode, true, event.repeat != 0);
}

void HandleKeyUp(const SDL_KeyboardEvent& event) {
  Key scancode = Keyboard::ScancodeKey(int(event.keysym.scancode));
  Key key = IN_TranslateSDLKey(event.keysym.sym, false);
  LogKey(event, key, scancode);
  IN_PostKey(scancode, key, false, false);
}

// Queues one event for each code point, not each byte: the two UTF-8 bytes of "é" become a single
// event with the value 233.
void HandleText(const char* text) {
  std::u32string characters = Str::UTF8To32(text);
  for (char32_t c : characters) Com_QueueEvent(std::make_unique<Sys::CharEvent>(int(c)));
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_RESIZED:
      // SDL passes the new width in data1 and the new height in data2.
      if (CvarSet("r_allowResize")) {
        Cvar_Set("r_customwidth", Str::Format("%d", event.data1).c_str());
        Cvar_Set("r_customheight", Str::Format("%d", event.data2).c_str());
        Cvar_Set("r_mode", "-1");
      }
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      SetFlagCvar("com_minimized", true);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      SetFlagCvar("com_minimized", false);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      SetFlagCvar("com_unfocused", false);
      SetFlagCvar("com_minimized", false);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      SetFlagCvar("com_unfocused", true);
      break;
    default:
      break;
  }
}

void HandleEvent(const SDL_Event& event) {
  // Window, quit and text events ignore this flag, so the focus and minimised cvars stay current
  // while a cgame module starts.
  bool skip = cgameJustStarted;
  bool dropText = dropNextTextInput;
  // Cleared before the switch so that the suppression lasts for exactly one event: a key-down
  // handled below may set it again for the next. If something other than text follows the console
  // key, later text is typed as usual.
  dropNextTextInput = false;
  switch (event.type) {
    case SDL_QUIT:
      Cmd::ExecuteCommandLine("quit Closed window", false);
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
      if (!skip) HandleKeyDown(event.key);
      break;
    case SDL_KEYUP:
      if (!skip) HandleKeyUp(event.key);
      break;
    case SDL_TEXTINPUT:
      if (!dropText) HandleText(event.text.text);
      break;
    case SDL_MOUSEMOTION:
      if (skip) break;
      if (mouseMode == 0) {
        Com_QueueEvent(std::make_unique<Sys::MouseEvent>(event.motion.xrel, event.motion.yrel));
      } else {
        Com_QueueEvent(std::make_unique<Sys::MousePosEvent>(event.motion.x, event.motion.y));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (skip) break;
      if (Key key = MouseButtonKey(event.button.button); key.IsValid()) {
        IN_PostKey(key, {}, event.type == SDL_MOUSEBUTTONDOWN, false);
      }
      break;
    case SDL_MOUSEWHEEL: {
      int keynum = event.wheel.y > 0 ? Keyboard::K_MWHEELUP : Keyboard::K_MWHEELDOWN;
      // The wheel has no release of its own, so both halves are queued together; without the
      // second the key would stay down.
      IN_PostKeyNum(keynum, true);
      IN_PostKeyNum(keynum, false);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void IN_PostKey(const Key& key, const Key& scancode, bool down, bool repeat) {
  // One key of a usable kind is enough, which lets mouse and joystick keys come with an empty
  // scancode.
  if (!Keyboard::IsKeyPathKind(key) && !Keyboard::IsKeyPathKind(scancode)) return;
  // The time is taken when the event is queued, not from SDL's own event timestamp.
  Com_QueueEvent(std::make_unique<Sys::KeyEvent>(key, scancode, down, repeat, Sys::Milliseconds()));
}

void IN_PostKeyNum(int keynum, bool down) {
  IN_PostKey(Keyboard::KeyFromNum(keynum), {}, down, false);
}

void IN_PostFocus(bool focused) {
  if (int(focused) == lastPostedFocus) return;
  lastPostedFocus = int(focused);
  Com_QueueEvent(std::make_unique<Sys::FocusEvent>(focused));
}

void IN_ResetPostedFocus() { lastPostedFocus = kNoFocusPosted; }

void IN_Init(SDL_Window* window) {
  if (!VideoRuns()) Sys::Error("IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
  Log::Debug("------- Input Initialization -------");
  inputWindow = window;
  for (const InputCvar& cvar : kInputCvars) Cvar_Get(cvar.name, cvar.value, cvar.flags);
  SDL_StartTextInput();
  // The stored mode may already be 2 here; forceMouseMode, set at start and by IN_Shutdown, still
  // makes SDL's cursor and grab state be applied to a new window.
  IN_SetMouseMode(2);
  SetFlagCvar("com_unfocused", !WindowHasFocus());
  SetFlagCvar("com_minimized", WindowMinimized());
  IN_InitJoystick();
  Log::Debug("------------------------------------");
}

void IN_Shutdown() {
  SDL_StopTextInput();
  // Has to come before inputWindow is cleared, as the grab is released through that pointer.
  IN_SetMouseMode(2);
  // Set after the mode change, because a successful change clears it.
  forceMouseMode = true;
  IN_ShutdownJoystick(true);
  inputWindow = nullptr;
}

void IN_Restart() {
  // SDL's joystick subsystem keeps running, and inputWindow is kept because IN_Init needs it on
  // the next line.
  IN_ShutdownJoystick(false);
  IN_Init(inputWindow);
}

void IN_SetMouseMode(int mode) {
  // Done before the comparison below, so with "in_nograb" set a repeated request for mode 0 counts
  // as mode 2 and returns early.
  if (mode == 0 && CvarSet("in_nograb")) mode = 2;
  if (mode == mouseMode && !forceMouseMode) {
    mouseLog.Debug("Mouse mode: already in mode %d", mode);
    return;
  }
  if (!VideoRuns()) {
    mouseLog.Debug("Mouse mode: mode %d not allowed now", mode);
    return;
  }
  if (mode < 0 || mode > 2) {
    mouseLog.Warn("Invalid mouse mode requested");
    mouseLog.Debug("Mouse mode: mode %d not allowed now", mode);
    return;
  }
  // Hiding or grabbing the cursor needs a focused, visible window. Mode 2 is exempt, so the cursor
  // can be given back after focus is lost.
  if (mode != 2 && (!WindowHasFocus() || WindowMinimized())) {
    mouseLog.Debug("Mouse mode: mode %d not allowed now", mode);
    return;
  }
  mouseLog.Verbose("Mouse mode: changing to %d", mode);
  forceMouseMode = false;
  SDL_ShowCursor(mode == 2 ? SDL_ENABLE : SDL_DISABLE);
  if (inputWindow != nullptr) SDL_SetWindowGrab(inputWindow, mode == 0 ? SDL_TRUE : SDL_FALSE);
  SDL_SetRelativeMouseMode(mode == 0 ? SDL_TRUE : SDL_FALSE);
  // mouseMode still holds the old mode here, so it must be assigned last. Leaving relative mode
  // puts the cursor in the middle of the window, for example at 640, 360 in a 1280 by 720 window.
  if (mouseMode == 0 && inputWindow != nullptr) {
    int width = 0, height = 0;
    SDL_GetWindowSize(inputWindow, &width, &height);
    SDL_WarpMouseInWindow(inputWindow, width / 2, height / 2);
  }
  mouseMode = mode;
}

int IN_GetMouseMode() { return mouseMode; }

void IN_ProcessEvents() {
  IN_JoyMove();
  // The client counts as focused only while the console is not catching keys and neither window
  // flag is set. This runs before SDL's queue is drained, so a focus change found by the loop
  // below is posted by the next call.
  IN_PostFocus((cls.keyCatchers & KEYCATCH_CONSOLE) == 0 && !CvarSet("com_unfocused") &&
               !CvarSet("com_minimized"));
  if (!VideoRuns()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleEvent(event);
}
