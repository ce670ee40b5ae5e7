/*
 * Checks names, characters and ids against fixed tables. The main table gives for each name its
 * key and printed form; it is parsed once without SDL video and once with it, since SDL's default
 * layout and the built-in US table must agree. Other tests cover keys that have no name, the UTF-8
 * form of characters and the range limits on keys sent by the module.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/client/keys/KeyNames.h"
#include "engine/client/keys/tests/KeysTestSupport.h"

namespace {

using Keyboard::Key;
using Kind = Keyboard::Key::Kind;

constexpr Key kInvalid{};

struct NameCase {
  const char* name;
  Key key;
  const char* printed;  // null: the name itself
};

// The layout is SDL's default (US) one here, and the same without SDL video.
const NameCase kNameCases[] = {
    {"a", {Kind::SCANCODE, 4}, "hw:a"},
    {"A", {Kind::SCANCODE, 4}, "hw:a"},
    {"hw:a", {Kind::SCANCODE, 4}, nullptr},
    {"HW:A", {Kind::SCANCODE, 4}, "hw:a"},
    {";", {Kind::SCANCODE, 51}, "hw:SEMICOLON"},
    {"SEMICOLON", {Kind::SCANCODE, 51}, "hw:SEMICOLON"},
    {"semicolon", {Kind::SCANCODE, 51}, "hw:SEMICOLON"},
    {"`", {Kind::SCANCODE, 53}, "hw:`"},
    {"hw:`", {Kind::SCANCODE, 53}, nullptr},
    {"0x1ff", {Kind::SCANCODE, 511}, nullptr},
    {"0x1FF", {Kind::SCANCODE, 511}, "0x1ff"},
    {"0x2a", {Kind::SCANCODE, 42}, nullptr},
    {"0X2a", kInvalid, nullptr},
    {"0x", kInvalid, nullptr},
    {"0x0", kInvalid, nullptr},
    {"0x200", kInvalid, nullptr},
    {"0x1g", kInvalid, nullptr},
    {"hw:RALT", {Kind::SCANCODE, 230}, nullptr},
    {"hw:altgr", {Kind::SCANCODE, 230}, "hw:RALT"},
    {"hw:LSHIFT", {Kind::SCANCODE, 225}, nullptr},
    {"hw:é", kInvalid, nullptr},
    {"char:A", {Kind::UNICODE_CHAR, 97}, "char:a"},
    {"char:SPACE", {Kind::UNICODE_CHAR, 32}, nullptr},
    {"char:é", {Kind::UNICODE_CHAR, 0xE9}, nullptr},
    {"char:", kInvalid, nullptr},
    {"char:ab", kInvalid, nullptr},
    {"char:\xEE\x80\x80", kInvalid, nullptr},  // U+E000, private use
    {"KP_HOME", {Kind::KEYNUM, 160}, "KP_7"},
    {"kp_9", {Kind::KEYNUM, 162}, "KP_PGUP"},
    {"KP_DEL", {Kind::KEYNUM, 171}, "KP_PERIOD"},
    {"KP_6", {Kind::KEYNUM, 165}, "KP_RIGHTARROW"},
    {"escape", {Kind::KEYNUM, 27}, "ESCAPE"},
    {"MOUSE1", {Kind::KEYNUM, 178}, nullptr},
    {"AUX16", {Kind::KEYNUM, 232}, nullptr},
    {"CONTROLLER_RT", {Kind::KEYNUM, 356}, nullptr},
    {"NOSUCHKEY", kInvalid, nullptr},
    {"", kInvalid, nullptr},
};

TEST(KeyNames, ParseAndPrintRoundTrip) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name);
    Key key = Keyboard::StringToKey(c.name);
    EXPECT_EQ(key, c.key);
    // The invalid key prints as a placeholder that does not parse back, so there is nothing more
    // to compare.
    if (!c.key.IsValid()) continue;
    std::string printed = Keyboard::KeyToString(key);
    EXPECT_EQ(printed, c.printed != nullptr ? c.printed : c.name);
    // The printed name may differ from the one parsed, as "kp_9" prints "KP_PGUP", but it must
    // lead to the same key.
    EXPECT_EQ(Keyboard::StringToKey(printed), key);
  }
}

TEST(KeyNames, PrintsKeysWithoutANameOfTheirOwn) {
  // 250 is in range but falls in the gap between AUX16 (232) and WINDOWS (329). Scancode 100 has
  // neither a US character nor a name, so it prints as hexadecimal.
  const std::pair<Key, const char*> cases[] = {
      {{Kind::KEYNUM, 250}, "<UNKNOWN KEYNUM>"},
      {{Kind::SCANCODE, 100}, "0x64"},
      {{Kind::SCANCODE, 230}, "hw:RALT"},
      {{Kind(5), 1}, "<INVALID KEY>"},
      {{Kind::INVALID, 0}, "<INVALID KEY>"},
      {{Kind::UNICODE_CHAR, 32}, "char:SPACE"},
      {{Kind::UNICODE_CHAR, '"'}, "char:DOUBLEQUOTE"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(Keyboard::KeyToString(key), name);
}

TEST(KeyNames, EveryEngineKeyNamePrintsAndParsesBack) {
  for (const Keyboard::KeyName& entry : Keyboard::KeyNames()) {
    SCOPED_TRACE(entry.name);
    Key key = Keyboard::StringToKey(entry.name);
    EXPECT_EQ(key, (Key{Kind::KEYNUM, entry.keynum}));
    // Compares keys and not names, because a second name such as KP_HOME prints as the first,
    // KP_7.
    EXPECT_EQ(Keyboard::StringToKey(Keyboard::KeyToString(key)), key);
  }
}

TEST(KeyNames, CharactersAndScancodes) {
  // A surrogate takes the three-byte form: 0xE0 | 0xD = 0xED, then 0x80 | 0x20 = 0xA0, then 0x80.
  EXPECT_EQ(Keyboard::CharToString(0xD800), "\xED\xA0\x80");
  EXPECT_EQ(Keyboard::CharToString(0x110000), "");
  // Four bytes: the top bits are 0, giving 0xF0, then 0x1F, 0x18 and 0 are each joined with 0x80.
  EXPECT_EQ(Keyboard::CharToString(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Keyboard::StringToChar("Q"), 'q');
  EXPECT_EQ(Keyboard::StringToChar("backslash"), '\\');
  EXPECT_EQ(Keyboard::GetCharForScancode(39), '0');
  // 50 is an unfilled slot inside the US table, 600 lies past its end; both give 0.
  EXPECT_EQ(Keyboard::GetCharForScancode(50), 0);
  EXPECT_EQ(Keyboard::GetCharForScancode(600), 0);
  EXPECT_EQ(Keyboard::GetScancodeForChar('Z'), 29);
}

TEST(KeyNames, KeysFromTheModuleAreValidated) {
  // Mostly values on either side of a limit, such as 356 and 357 for engine keys or 511 and 512
  // for scancodes. 0x10FFFF is a code point but private use, and kind 4, the console key, is not
  // taken from the module.
  const struct {
    int kind, id;
    Key expected;
  } cases[] = {
      {1, 'A', {Kind::UNICODE_CHAR, 'a'}},
      {1, 0xE000, kInvalid},
      {1, 0xF8FF, kInvalid},
      {1, 0x10FFFF, kInvalid},
      {1, 31, kInvalid},
      {2, 356, {Kind::KEYNUM, 356}},
      {2, 357, kInvalid},
      {2, 0, kInvalid},
      {3, 511, {Kind::SCANCODE, 511}},
      {3, 512, kInvalid},
      {4, 1, kInvalid},
      {-1, 1, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.id);
    EXPECT_EQ(Keyboard::ValidateKey(c.kind, c.id), c.expected);
  }
}

class KeyNamesWithVideo : public KeysTest::VideoFixture {};

TEST_F(KeyNamesWithVideo, TheUsLayoutNamesAsWithoutVideo) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Keyboard::StringToKey(c.name), c.key);
  }
  // The layout types the same character as a US keyboard here, so none is added in parentheses.
  EXPECT_EQ(Keyboard::KeyDisplayName({Kind::SCANCODE, 4}), "hw:a");
}

}  // namespace
