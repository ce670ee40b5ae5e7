/*
 * Turns key events into actions on the console's input line and scrollback. Con_KeyEvent first
 * drops events that belong elsewhere, then sends control characters, submission, completion,
 * editing and scrolling to their handlers. Plain characters do not come that way: they arrive
 * through Con_TypeChar, which pasting uses as well. All handlers work on the one record returned
 * by Con(), and scrolling sets only its displayLine, the line to scroll to.
 */
#include "engine/client/consoleinput/ConsoleKeys.h"

#include <SDL.h>

#include <algorithm>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/console/ConsoleState.h"
#include "engine/client/consoleinput/PasteFilter.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/screen/Screen.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace {

using Keyboard::Key;
using namespace Keyboard;

bool IsHeld(int keynum) { return GetKeyState(KeyFromNum(keynum)).down; }

// The kind is compared as well, because the id of a character event is a character and could equal
// a key number.
bool IsNum(const Key& key, int keynum) {
  return key.kind() == Key::Kind::KEYNUM && key.id() == keynum;
}

bool IsAnyOf(const Key& key, int a, int b) { return IsNum(key, a) || IsNum(key, b); }

// The keypad's keys run from K_KP_HOME to the one after K_KP_STAR (its "=").
constexpr int kLastKeypadKey = K_KP_STAR + 1;

// Keypad keys whose characters arrive as text while Num Lock is on.
bool IsNumLockedKeypadKey(const Key& key) {
  if (key.kind() != Key::Kind::KEYNUM || key.id() < K_KP_HOME || key.id() > kLastKeypadKey) {
    return false;
  }
  const int id = key.id();
  // These keys do not change meaning with Num Lock, and the keypad's ENTER must submit in either
  // state.
  if (id == K_KP_ENTER || id == K_KP_SLASH || id == K_KP_MINUS || id == K_KP_PLUS ||
      id == K_KP_NUMLOCK || id == K_KP_STAR) {
    return false;
  }
  return (SDL_GetModState() & KMOD_NUM) != 0;
}

void Submit() {
  ConsoleRecord& con = Con();
  Scrollback& text = con.text;
  const ScrollLock lock = Con_ScrollLock();
  // The jump comes before the echo, so the echo is added with the view already at the bottom.
  if (lock == ScrollLock::ALWAYS_FOLLOW || lock == ScrollLock::FOLLOW_AT_BOTTOM_JUMP_ON_ENTER) {
    text.displayLine = text.LastIndex();
  }
  const cvar_t* consoleCommand = Cvar_FindVar("cl_consoleCommand");
  const std::string defaultCommand =
      cls.state == CA_ACTIVE && consoleCommand != nullptr ? consoleCommand->string : "";
  // The echo is printed before the command runs, so it stands above the command's output, and
  // while the field still holds the line.
  Log::Print(Str::Format("]%s", con.field.EchoText(defaultCommand)));
  con.field.RunCommand(defaultCommand);
  // With no connection the screen is redrawn at once, so the result shows without waiting for the
  // next frame.
  if (cls.state == CA_DISCONNECTED) SCR_UpdateScreen();
}

// The wheel with CTRL: a whole page more.
void WheelPageUp() {
  Scrollback& text = Con().text;
  const int visible = Con().visibleLines;
  // With less than a page of text, visible - 1 would point past the last line.
  if (text.LineCount() < visible) return;
  const int n = text.displayLine - visible;
  // The result never goes below the first full page: with 13 visible lines, 40 becomes 27, but 20
  // becomes 12, not 7.
  text.displayLine = n > visible ? n : visible - 1;
}

void WheelPageDown() {
  Scrollback& text = Con().text;
  text.displayLine = std::min(text.displayLine + Con().visibleLines, text.LastIndex());
}

// CTRL+HOME: the first line not yet seen at the top, else the top of the scrollback.
void ScrollToUnseen() {
  Scrollback& text = Con().text;
  const int visible = Con().visibleLines;
  const int marker = text.lastSeen;
  if (marker != 0 && marker + std::min(visible, text.LastIndex()) < text.displayLine) {
    text.displayLine = std::min(marker + visible, text.LastIndex());
  } else {
    text.displayLine = visible - 1;
  }
}

bool HandleControlCharacter(const Key& key) {
  Console::Field& field = Con().field;
  switch (key.id()) {
    case 'l':
      // The command is queued, so the scrollback is not cleared in the middle of handling the key.
      Cmd::QueueCommandText("clear", false);
      return true;
    case 'p':
      field.HistoryPrev();
      return true;
    case 'n':
      field.HistoryNext();
      return true;
    case 'a':
      field.CursorHome();
      return true;
    case 'c':
    case 'u':
      field.Clear();
      return true;
    case 'd':
      field.DeleteNext(1);
      return true;
    case 'e':
      field.CursorEnd();
      return true;
    case 'k':
      // Everything from the cursor on goes: with 10 characters and the cursor at 4, that is 6.
      field.DeleteNext(static_cast<int>(field.GetText().size()) - field.GetCursor());
      return true;
    case 'v':
      Con_PasteClipboard();
      return true;
    default:
      return false;
  }
}

void HandleScrolling(const Key& key, bool shift, bool ctrl) {
  Console::Field& field = Con().field;
  // The wheel with SHIFT must be tested before the plain wheel further down, which would otherwise
  // scroll.
  if (IsAnyOf(key, K_UPARROW, K_KP_UPARROW) || (IsNum(key, K_MWHEELUP) && shift)) {
    field.HistoryPrev();
  } else if (IsAnyOf(key, K_DOWNARROW, K_KP_DOWNARROW) || (IsNum(key, K_MWHEELDOWN) && shift)) {
    field.HistoryNext();
  } else if (IsAnyOf(key, K_PGUP, K_KP_PGUP)) {
    Con_PageUp();
  } else if (IsAnyOf(key, K_PGDN, K_KP_PGDN)) {
    Con_PageDown();
  } else if (IsNum(key, K_MWHEELUP)) {
    Con_PageUp();
    // This comes on top of the step just made by Con_PageUp.
    if (ctrl) WheelPageUp();
  } else if (IsNum(key, K_MWHEELDOWN)) {
    Con_PageDown();
    if (ctrl) WheelPageDown();
  } else if (IsAnyOf(key, K_HOME, K_KP_HOME) && ctrl) {
    ScrollToUnseen();
  } else if (IsAnyOf(key, K_END, K_KP_END) && ctrl) {
    Con().text.displayLine = Con().text.LastIndex();
  }
}

// The input line's editing keys; false for any other key.
bool HandleEditing(const Key& key, bool shift, bool ctrl) {
  ConsoleRecord& con = Con();
  if (IsNum(key, K_BACKSPACE)) {
    con.field.DeletePrev(1);
  } else if (IsNum(key, K_DEL)) {
    con.field.DeleteNext(1);
  } else if (IsNum(key, K_LEFTARROW)) {
    con.field.CursorLeft();
  } else if (IsNum(key, K_RIGHTARROW)) {
    // With CTRL held, HOME and END are refused here so that they reach HandleScrolling.
    con.field.CursorRight();
  } else if (IsNum(key, K_HOME) && !ctrl) {
    con.field.CursorHome();
  } else if (IsNum(key, K_END) && !ctrl) {
    con.field.CursorEnd();
  } else if (IsNum(key, K_INS) && shift) {
    Con_PasteClipboard();
  } else if (IsNum(key, K_INS)) {
    con.overstrike = !con.overstrike;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void Con_KeyEvent(const Key& key) {
  if (key.kind() == Key::Kind::SCANCODE) return;
  // Combinations with these modifiers are not for the console, so they neither edit nor scroll.
  if (IsHeld(K_ALT) || IsHeld(K_COMMAND) || IsHeld(K_MODE) || IsHeld(K_SUPER)) return;
  // The digit arrives as text of its own; without this, the keypad's 7 would also act as HOME.
  if (IsNumLockedKeypadKey(key)) return;
  const bool ctrl = IsHeld(K_CTRL);
  if (key.kind() == Key::Kind::UNICODE_CHAR) {
    // Without CTRL a character event is dropped, because the same character is typed through
    // Con_TypeChar.
    if (ctrl) HandleControlCharacter(key);
    return;
  }
  const bool shift = IsHeld(K_SHIFT);
  if (IsNum(key, K_ESCAPE)) {
    // The toggle would open a console that is not visible, so ESCAPE only ever closes it.
    if (Con().visible) Con_ToggleConsole();
  } else if (IsAnyOf(key, K_ENTER, K_KP_ENTER)) {
    Submit();
  } else if (IsNum(key, K_TAB)) {
    Con().field.AutoComplete();
  } else if (!HandleEditing(key, shift, ctrl)) {
    HandleScrolling(key, shift, ctrl);
  }
}

void Con_TypeChar(int character) {
  ConsoleRecord& con = Con();
  // The deletion comes first, while the cursor is still in front of the character to be replaced.
  if (con.overstrike) con.field.DeleteNext(1);
  con.field.AddChar(static_cast<char32_t>(character));
}

void Con_PasteClipboard() {
  // SDL hands over a copy that the caller must release with SDL_free; the filter makes its own
  // string, so this can happen before typing.
  char* clipboard = SDL_GetClipboardText();
  if (clipboard == nullptr) return;
  const std::string text = Con_FilterPaste(clipboard);
  SDL_free(clipboard);
  for (char32_t c : Str::UTF8To32(text)) {
    // Pasted text is typed character by character, so it follows overstrike mode. Line breaks are
    // spaces by now, and a paste of several lines stays one unsent line.
    if (c >= ' ' && c != 127) Con_TypeChar(static_cast<int>(c));
  }
}
