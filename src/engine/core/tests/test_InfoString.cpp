#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/InfoString.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/core/tests/DropMessage.h"

namespace {

using Lines = std::vector<std::string>;

using TestSupport::DropMessage;

// An info string in a buffer of the big size, so that any limit can be used on it.
struct InfoBuffer {
  explicit InfoBuffer(const std::string& text) { T_strncpyz(data, text.c_str(), sizeof(data)); }
  std::string str() const { return data; }
  char data[kBigInfoString];
};

const char kBob[] = "\\name\\Bob\\rate\\25000";

// Tests that expect notices see every one of them, however often they run.
class InfoStringNotices : public ::testing::Test {
 protected:
  void SetUp() override { Log::Suppression().enabled = false; }
  void TearDown() override { Log::Suppression().enabled = true; }
  TestSupport::CaptureTarget capture;
};

TEST(InfoString, ValueForKey) {
  struct Case {
    const char* info;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {kBob, "NAME", "Bob"},
      {kBob, "rate", "25000"},
      {kBob, "colour", ""},
      {kBob, "Bob", ""},            // values are not keys
      {"name\\Bob", "name", "Bob"},  // the leading backslash is optional
      {"\\a\\\\b\\2", "b", "2"},    // an empty value
      {"\\name", "name", ""},       // ends inside a key
      {"", "name", ""},
      {nullptr, "name", ""},
      {kBob, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.value)
        << (c.info ? c.info : "null") << " " << (c.key ? c.key : "null");
  }
  // The results of two consecutive calls stay valid together.
  const char* name = Info_ValueForKey(kBob, "name");
  const char* rate = Info_ValueForKey(kBob, "rate");
  EXPECT_STREQ(name, "Bob");
  EXPECT_STREQ(rate, "25000");
}

TEST(InfoString, ValueForKeyDropsOnOversizeStrings) {
  const std::string longest = "\\k\\" + std::string(kBigInfoString - 4, 'v');
  EXPECT_EQ(std::strlen(Info_ValueForKey(longest.c_str(), "k")), longest.size() - 3);
  const std::string oversize = longest + "v";
  EXPECT_EQ(DropMessage([&] { Info_ValueForKey(oversize.c_str(), "k"); }),
            "Info_ValueForKey: oversize infostring [" + oversize + "] [k]");
}

TEST(InfoString, SetValueForKey) {
  struct Case {
    const char* key;
    const char* value;
    const char* result;
  };
  const Case cases[] = {
      {"rate", "3000", "\\name\\Bob\\rate\\3000"},
      {"name", "Alice", "\\rate\\25000\\name\\Alice"},  // the pair moves to the end
      {"RATE", "1", "\\name\\Bob\\RATE\\1"},            // keys match ignoring case
      {"rate", "", "\\name\\Bob"},
      {"rate", nullptr, "\\name\\Bob"},
      {"new", "x", "\\name\\Bob\\rate\\25000\\new\\x"},
  };
  for (const Case& c : cases) {
    InfoBuffer info(kBob);
    Info_SetValueForKey(info.data, c.key, c.value, false);
    EXPECT_EQ(info.str(), c.result) << c.key;
  }
}

TEST_F(InfoStringNotices, SetValueForKeyRefusesSpecialCharacters) {
  struct Case {
    const char* key;
    const char* value;
    const char* notice;
  };
  const Case cases[] = {
      {"a\\b", "v", "Can't use keys or values with a \\"},
      {"k", "a\\b", "Can't use keys or values with a \\"},
      {"k;", "v", "Can't use keys or values with a semicolon"},
      {"k", "v;rm", "Can't use keys or values with a semicolon"},
      {"k\"", "v", "Can't use keys or values with a \""},
      {"k", "\"v", "Can't use keys or values with a \""},
      {"k\"", "v\\", "Can't use keys or values with a \\"},  // backslash is checked first
      {"k\"", "v;", "Can't use keys or values with a semicolon"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    InfoBuffer info(kBob);
    Info_SetValueForKey(info.data, c.key, c.value, false);
    EXPECT_EQ(info.str(), kBob);
    EXPECT_EQ(capture.Lines(), Lines{c.notice}) << c.key << " " << c.value;
  }
}

TEST_F(InfoStringNotices, SetValueForKeyKeepsTheLimit) {
  const std::string filler = "\\f\\" + std::string(1020 - 3, 'x');

  // 1020 characters plus the 6 of \ab\cd would reach the limit.
  InfoBuffer info(filler);
  Info_SetValueForKey(info.data, "ab", "cd", false);
  EXPECT_EQ(info.str(), filler);
  EXPECT_EQ(capture.Lines(), Lines{"Info string length exceeded"});

  // A replaced pair that no longer fits leaves the string without the key.
  InfoBuffer withKey(std::string(filler, 0, 1016) + "\\ab\\c");
  ASSERT_EQ(std::strlen(withKey.data), 1021u);
  Info_SetValueForKey(withKey.data, "ab", "cdefghijk", false);
  EXPECT_EQ(withKey.str(), std::string(filler, 0, 1016));

  // The big limit takes it.
  InfoBuffer big(filler);
  Info_SetValueForKey(big.data, "ab", "cd", true);
  EXPECT_EQ(big.str(), filler + "\\ab\\cd");

  // A pair longer than the limit is refused whole, never stored cut.
  capture.Clear();
  InfoBuffer empty("");
  Info_SetValueForKey(empty.data, "k", std::string(2000, 'v').c_str(), false);
  EXPECT_EQ(empty.str(), "");
  EXPECT_EQ(capture.Lines(), Lines{"Info string length exceeded"});
}

TEST(InfoString, OversizeStringsDrop) {
  InfoBuffer full(std::string(kMaxInfoString, 'x'));
  EXPECT_EQ(DropMessage([&] { Info_SetValueForKey(full.data, "k", "v", false); }),
            "Info_SetValueForKey: oversize infostring [" + full.str() + "] [k] [v]");
  EXPECT_EQ(DropMessage([&] { Info_RemoveKey(full.data, "k", kMaxInfoString); }),
            "Info_RemoveKey: oversize infostring [" + full.str() + "] [k]");
  // Under the big limit the same string is fine.
  Info_SetValueForKey(full.data, "k", "v", true);
  EXPECT_EQ(full.str(), std::string(kMaxInfoString, 'x') + "\\k\\v");
}

TEST(InfoString, RemoveKey) {
  struct Case {
    const char* info;
    const char* key;
    const char* result;
  };
  const Case cases[] = {
      {"\\a\\1\\b\\2\\c\\3", "B", "\\a\\1\\c\\3"},
      {"\\a\\1\\b\\2", "b", "\\a\\1"},
      {"\\a\\1\\a\\2", "a", "\\a\\2"},  // the first match only
      {"\\a\\1", "x", "\\a\\1"},
      {"\\a\\1", "a\\1", "\\a\\1"},  // a key with a backslash does nothing
      {"\\a\\1\\b", "b", "\\a\\1\\b"},  // a key without value is not a pair
      {"", "a", ""},
  };
  for (const Case& c : cases) {
    InfoBuffer info(c.info);
    Info_RemoveKey(info.data, c.key, kMaxInfoString);
    EXPECT_EQ(info.str(), c.result) << c.info << " " << c.key;
  }
}

TEST_F(InfoStringNotices, Print) {
  Info_Print("\\a\\1\\b");
  EXPECT_EQ(capture.Lines(),
            (Lines{"a" + std::string(19, ' '), "1", "b" + std::string(19, ' '), "MISSING VALUE"}));

  // Long keys are not padded, and pair text is never a format.
  capture.Clear();
  Info_Print("\\averyveryverylongkey%s\\100%d");
  EXPECT_EQ(capture.Lines(), (Lines{"averyveryverylongkey%s", "100%d"}));
}

TEST(InfoString, StringToMap) {
  EXPECT_EQ(InfoStringToMap("\\b\\2\\a\\1\\\\skipped\\a\\3"), (InfoMap{{"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(InfoStringToMap("\\A\\1\\a\\2"), (InfoMap{{"A", "1"}, {"a", "2"}}));
  EXPECT_EQ(InfoStringToMap("\\k\\v\\"), (InfoMap{{"k", "v"}}));
  EXPECT_EQ(InfoStringToMap("\\k"), (InfoMap{{"k", ""}}));
  EXPECT_EQ(InfoStringToMap(""), InfoMap{});
  EXPECT_EQ(InfoStringToMap("\\"), InfoMap{});
}

TEST_F(InfoStringNotices, MapToString) {
  const InfoMap map{{"b", "2"}, {"a", "1"}, {"empty", ""}, {"c\\d", "3"}, {"e", "x\\y"}};
  EXPECT_EQ(InfoMapToString(map), "\\a\\1\\b\\2");
  EXPECT_EQ(capture.Lines(), (Lines{"Can't use keys or values with a \\",
                                    "Can't use keys or values with a \\"}));

  const InfoMap roundTrip{{"name", "Bob"}, {"rate", "25000"}, {"z", "last"}};
  EXPECT_EQ(InfoStringToMap(InfoMapToString(roundTrip)), roundTrip);
}

}  // namespace
