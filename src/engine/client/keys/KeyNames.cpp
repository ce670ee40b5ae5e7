/*
 * Turns key names into keys and keys back into names, by fixed tables and, for characters, the
 * keyboard layout. StringToKey tries a character first, then the "0x", "hw:" and "char:" forms,
 * then the engine names. KeyToString writes forms that StringToKey reads back to the same key. Key
 * numbers and scancodes pass through KeyFromNum and ScancodeKey, which turn a value out of range
 * into the invalid key, so a failed lookup can hand them its 0 unchecked. ASCII letters are folded
 * to lower case on the way in, so "A" and "a" are one key.
 */
#include "engine/client/keys/KeyNames.h"

#include <array>
#include <iterator>

#include "engine/client/keys/KeyboardLayout.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Keyboard {

namespace {

// Where two names share a number, the first is the one KeyToString prints.
constexpr KeyName kKeyNames[] = {
    {"TAB", 9},
    {"ENTER", 13},
    {"ESCAPE", 27},
    {"BACKSPACE", 127},
    {"COMMAND", 128},
    {"CAPSLOCK", 129},
    {"POWER", 130},
    {"PAUSE", 131},
    {"UPARROW", 132},
    {"DOWNARROW", 133},
    {"LEFTARROW", 134},
    {"RIGHTARROW", 135},
    {"ALT", 136},
    {"CTRL", 137},
    {"SHIFT", 138},
    {"INS", 139},
    {"DEL", 140},
    {"PGDN", 141},
    {"PGUP", 142},
    {"HOME", 143},
    {"END", 144},
    {"F1", 145},
    {"F2", 146},
    {"F3", 147},
    {"F4", 148},
    {"F5", 149},
    {"F6", 150},
    {"F7", 151},
    {"F8", 152},
    {"F9", 153},
    {"F10", 154},
    {"F11", 155},
    {"F12", 156},
    {"F13", 157},
    {"F14", 158},
    {"F15", 159},
    {"KP_7", 160},
    {"KP_HOME", 160},
    {"KP_8", 161},
    {"KP_UPARROW", 161},
    {"KP_PGUP", 162},
    {"KP_9", 162},
    {"KP_4", 163},
    {"KP_LEFTARROW", 163},
    {"KP_5", 164},
    {"KP_RIGHTARROW", 165},
    {"KP_6", 165},
    {"KP_END", 166},
    {"KP_1", 166},
    {"KP_2", 167},
    {"KP_DOWNARROW", 167},
    {"KP_PGDN", 168},
    {"KP_3", 168},
    {"KP_ENTER", 169},
    {"KP_INS", 170},
    {"KP_0", 170},
    {"KP_PERIOD", 171},
    {"KP_DEL", 171},
    {"KP_SLASH", 172},
    {"KP_MINUS", 173},
    {"KP_PLUS", 174},
    {"KP_NUMLOCK", 175},
    {"KP_STAR", 176},
    {"KP_EQUALS", 177},
    {"MOUSE1", 178},
    {"MOUSE2", 179},
    {"MOUSE3", 180},
    {"MOUSE4", 181},
    {"MOUSE5", 182},
    {"MWHEELDOWN", 183},
    {"MWHEELUP", 184},
    {"JOY1", 185},
    {"JOY2", 186},
    {"JOY3", 187},
    {"JOY4", 188},
    {"JOY5", 189},
    {"JOY6", 190},
    {"JOY7", 191},
    {"JOY8", 192},
    {"JOY9", 193},
    {"JOY10", 194},
    {"JOY11", 195},
    {"JOY12", 196},
    {"JOY13", 197},
    {"JOY14", 198},
    {"JOY15", 199},
    {"JOY16", 200},
    {"JOY17", 201},
    {"JOY18", 202},
    {"JOY19", 203},
    {"JOY20", 204},
    {"JOY21", 205},
    {"JOY22", 206},
    {"JOY23", 207},
    {"JOY24", 208},
    {"JOY25", 209},
    {"JOY26", 210},
    {"JOY27", 211},
    {"JOY28", 212},
    {"JOY29", 213},
    {"JOY30", 214},
    {"JOY31", 215},
    {"JOY32", 216},
    {"AUX1", 217},
    {"AUX2", 218},
    {"AUX3", 219},
    {"AUX4", 220},
    {"AUX5", 221},
    {"AUX6", 222},
    {"AUX7", 223},
    {"AUX8", 224},
    {"AUX9", 225},
    {"AUX10", 226},
    {"AUX11", 227},
    {"AUX12", 228},
    {"AUX13", 229},
    {"AUX14", 230},
    {"AUX15", 231},
    {"AUX16", 232},
    {"WINDOWS", 329},
    {"COMPOSE", 330},
    {"MODE", 331},
    {"HELP", 332},
    {"PRINT", 333},
    {"SYSREQ", 334},
    {"SCROLLLOCK", 335},
    {"BREAK", 336},
    {"MENU", 337},
    {"EURO", 338},
    {"UNDO", 339},
    {"CONTROLLER_A", 340},
    {"CONTROLLER_B", 341},
    {"CONTROLLER_X", 342},
    {"CONTROLLER_Y", 343},
    {"CONTROLLER_BACK", 344},
    {"CONTROLLER_GUIDE", 345},
    {"CONTROLLER_START", 346},
    {"CONTROLLER_LS", 347},
    {"CONTROLLER_RS", 348},
    {"CONTROLLER_LB", 349},
    {"CONTROLLER_RB", 350},
    {"CONTROLLER_DPAD_UP", 351},
    {"CONTROLLER_DPAD_DOWN", 352},
    {"CONTROLLER_DPAD_LEFT", 353},
    {"CONTROLLER_DPAD_RIGHT", 354},
    {"CONTROLLER_LT", 355},
    {"CONTROLLER_RT", 356},
};
// A name added or removed must change this count. Second names count too: KP_7 and KP_HOME are two
// entries for 160.
static_assert(std::size(kKeyNames) == 147, "every engine key name");

// Modifiers type no character, so the US table cannot name them. "hw:RALT" stands before
// "hw:ALTGR" because the first match for 230 is the one printed.
constexpr ScancodeName kScancodeNames[] = {
    {"hw:LALT", 226},   {"hw:RALT", 230},  {"hw:ALTGR", 230}, {"hw:LSHIFT", 225},
    {"hw:RSHIFT", 229}, {"hw:LCTRL", 224}, {"hw:RCTRL", 228},
};

struct CharName {
  int character;
  const char* name;
};
// Characters a command line cannot hold bare.
constexpr CharName kCharNames[] = {
    {';', "SEMICOLON"}, {'\\', "BACKSLASH"}, {' ', "SPACE"}, {'"', "DOUBLEQUOTE"}};

constexpr std::string_view kCharPrefix = "char:";
constexpr std::string_view kScancodePrefix = "hw:";

// The US layout, by scancode: 4..29 the letters, 30..39 "1".."9" and "0", 44..56 the rest.
constexpr std::array<int, 57> kUsCharByScancode = [] {
  // Slots not filled below, such as 0 to 3 and 50, stay 0, which the lookups take as no character.
  std::array<int, 57> table{};
  for (int i = 0; i < 26; ++i) table[std::size_t(4 + i)] = 'a' + i;
  // Stops at '9': the scancode of '0' comes after that of '9', while its character code comes
  // before '1'.
  for (int i = 0; i < 9; ++i) table[std::size_t(30 + i)] = '1' + i;
  table[39] = '0';
  table[44] = ' ';
  table[45] = '-';
  table[46] = '=';
  table[47] = '[';
  table[48] = ']';
  table[49] = '\\';
  table[51] = ';';
  table[52] = '\'';
  table[53] = '`';
  table[54] = ',';
  table[55] = '.';
  table[56] = '/';
  return table;
}();

// ASCII only: an accented capital keeps its case and so makes another "char:" key than its small
// letter.
int LowerChar(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// "0x" and hexadecimal digits of either case: the lower-case x is required.
Key ParseHexScancode(std::string_view name) {
  // A bare "0x" is refused here by its size, "0X2a" by its capital X.
  if (name.size() < 3 || name[0] != '0' || name[1] != 'x') return {};
  int value = 0;
  for (char c : name.substr(2)) {
    int digit = Str::HexCharToDigit(c);
    if (digit < 0) return {};
    value = value * 16 + digit;
    // Tested after each digit, so value stays small however long the text is: at most 511 * 16 +
    // 15 before the test. "0x200" reaches 512 and is refused; "0x0" passes and is refused by
    // ScancodeKey.
    if (value > kMaxScancode) return {};
  }
  return ScancodeKey(value);
}

}  // namespace

Key KeyFromNum(int keynum) {
  if (keynum < 1 || keynum >= MAX_KEYS) return {};
  return {Key::Kind::KEYNUM, keynum};
}

Key ScancodeKey(int scancode) {
  if (scancode < 1 || scancode > kMaxScancode) return {};
  return {Key::Kind::SCANCODE, scancode};
}

bool IsBindableChar(int codePoint) {
  if (codePoint < 32 || codePoint > kMaxCodePoint) return false;
  // The private use area of the first plane, both ends included.
  if (codePoint >= 0xE000 && codePoint <= 0xF8FF) return false;
  return codePoint < 0xF0000;  // planes 15 and 16 are private use
}

// Looks at the kind alone; ids are checked where KeyFromNum, ScancodeKey and ValidateKey make a
// key.
bool IsBindable(const Key& key) {
  return key.kind() == Key::Kind::UNICODE_CHAR || key.kind() == Key::Kind::KEYNUM ||
         key.kind() == Key::Kind::SCANCODE;
}

bool IsKeyPathKind(const Key& key) { return IsBindable(key) || key.kind() == Key::Kind::CONSOLE; }

Key ValidateKey(int kind, int id) {
  switch (Key::Kind(kind)) {
    case Key::Kind::UNICODE_CHAR:
      // Folded like the result of StringToChar, so a key sent as 'A' finds the binding made for
      // "char:a".
      if (IsBindableChar(id)) return {Key::Kind::UNICODE_CHAR, LowerChar(id)};
      return {};
    case Key::Kind::KEYNUM:
      return KeyFromNum(id);
    case Key::Kind::SCANCODE:
      return ScancodeKey(id);
    // Console keys end here too, as do numbers that are no kind at all.
    default:
      return {};
  }
}

int GetCharForScancode(int scancode) {
  if (scancode < 0 || std::size_t(scancode) >= kUsCharByScancode.size()) return 0;
  return kUsCharByScancode[std::size_t(scancode)];
}

// Searches the US table from the front. 'Z' is folded to 'z' and found at 4 + 25 = 29.
int GetScancodeForChar(int codePoint) {
  codePoint = LowerChar(codePoint);
  if (codePoint == 0) return 0;
  for (std::size_t scancode = 0; scancode < kUsCharByScancode.size(); ++scancode) {
    if (kUsCharByScancode[scancode] == codePoint) return int(scancode);
  }
  return 0;
}

// The four named characters come out as words, so ';' gives "SEMICOLON"; the rest come out as
// UTF-8.
std::string CharToString(int codePoint) {
  for (const CharName& entry : kCharNames) {
    if (entry.character == codePoint) return entry.name;
  }
  if (codePoint < 0 || codePoint > kMaxCodePoint) return "";
  // Surrogate values are written as three bytes like any other, so no library encoder.
  unsigned c = unsigned(codePoint);
  std::string text;
  if (c < 0x80) {
    text += char(c);
  } else if (c < 0x800) {
    // Two bytes hold 5 + 6 bits: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    text += char(0xC0 | (c >> 6));
    text += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += char(0xE0 | (c >> 12));
    text += char(0x80 | ((c >> 6) & 0x3F));
    text += char(0x80 | (c & 0x3F));
  } else {
    text += char(0xF0 | (c >> 18));
    text += char(0x80 | ((c >> 12) & 0x3F));
    text += char(0x80 | ((c >> 6) & 0x3F));
    text += char(0x80 | (c & 0x3F));
  }
  return text;
}

// Takes one of the four names in any case, or exactly one UTF-8 character. 0 means neither, and
// callers rely on 0 leading to the invalid key.
int StringToChar(std::string_view text) {
  for (const CharName& entry : kCharNames) {
    if (Str::IsIEqual(text, entry.name)) return entry.character;
  }
  if (text.empty()) return 0;
  // A view need not end in a null character, which the UTF-8 functions need, hence the copy.
  std::string terminated(text);
  int length = T_UTF8_SequenceLength(terminated.c_str());
  // The first character must fill the whole text: "ab" has a first length of 1 against a size of 2
  // and gives 0.
  if (std::size_t(length) != text.size()) return 0;
  return LowerChar(T_UTF8_DecodeCodePoint(terminated.c_str()));
}

// The first form that matches decides: a bad name after "0x", "hw:" or "char:" gives the invalid
// key and is not looked up among the engine names. As single characters come first, "0" is the key
// that types 0 and not the start of a number.
Key StringToKey(std::string_view name) {
  if (int c = StringToChar(name); c != 0) {
    int scancode = LayoutScancodeForChar(c);
    // A character the layout cannot type falls back to its place on a US keyboard. If it has none
    // there either, ScancodeKey(0) gives the invalid key.
    if (scancode == 0) scancode = GetScancodeForChar(c);
    return ScancodeKey(scancode);
  }
  if (Str::IsIPrefix("0x", name)) return ParseHexScancode(name);
  if (Str::IsIPrefix(kScancodePrefix, name)) {
    for (const ScancodeName& entry : kScancodeNames) {
      if (Str::IsIEqual(name, entry.name)) return ScancodeKey(entry.scancode);
    }
    // A character after "hw:" means its US position whatever the layout: "hw:a" is scancode 4.
    // Unknown text passes through as 0, and "hw:é" also ends at 0 because the US table lacks it.
    return ScancodeKey(GetScancodeForChar(StringToChar(name.substr(kScancodePrefix.size()))));
  }
  if (Str::IsIPrefix(kCharPrefix, name)) {
    int c = StringToChar(name.substr(kCharPrefix.size()));
    // Also catches the 0 that StringToChar returns for "char:" and "char:ab", since 0 is below 32.
    if (!IsBindableChar(c)) return {};
    return {Key::Kind::UNICODE_CHAR, c};
  }
  for (const KeyName& entry : kKeyNames) {
    if (Str::IsIEqual(name, entry.name)) return KeyFromNum(entry.keynum);
  }
  return {};
}

std::string KeyToString(const Key& key) {
  switch (key.kind()) {
    case Key::Kind::KEYNUM:
      for (const KeyName& entry : kKeyNames) {
        if (entry.keynum == key.id()) return entry.name;
      }
      // Numbers in range can still lack a name, such as 233 to 328. The text returned does not
      // parse back to a key.
      Log::Warn("Unknown keynum %d", key.id());
      return "<UNKNOWN KEYNUM>";
    case Key::Kind::UNICODE_CHAR:
      return std::string(kCharPrefix) + CharToString(key.id());
    case Key::Kind::SCANCODE: {
      // The US character is used, not the one of the current layout, so a written name still means
      // the same physical key after the layout changes.
      if (int c = GetCharForScancode(key.id()); c != 0) {
        return std::string(kScancodePrefix) + CharToString(c);
      }
      for (const ScancodeName& entry : kScancodeNames) {
        if (entry.scancode == key.id()) return entry.name;
      }
      // Lower-case digits with at least two places, as in "0x64" for 100; ParseHexScancode reads
      // this form back.
      return Str::Format("0x%02x", key.id());
    }
    default:
      return "<INVALID KEY>";
  }
}

// For people only: where scancode 4 types 'q' the result is "hw:a (q)", which StringToKey does not
// accept.
std::string KeyDisplayName(const Key& key) {
  if (key.kind() == Key::Kind::SCANCODE) {
    int c = LayoutCharForScancode(key.id());
    // Values below 32 are left out: they are the 0 for no character and control codes such as the
    // one of Enter.
    if (c >= 32 && c <= kMaxCodePoint && c != GetCharForScancode(key.id())) {
      return Str::Format("%s (%s)", KeyToString(key), CharToString(c));
    }
  }
  return KeyToString(key);
}

std::span<const KeyName> KeyNames() { return kKeyNames; }
std::span<const ScancodeName> ScancodeNames() { return kScancodeNames; }

}  // namespace Keyboard
