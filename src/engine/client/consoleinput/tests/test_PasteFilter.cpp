/*
 * Checks the filter that pasted text passes through before it reaches the console line. One test
 * feeds it valid, malformed and forbidden byte sequences, the other feeds it text around the size
 * limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/client/consoleinput/PasteFilter.h"

namespace {

TEST(PasteFilter, KeepsWellFormedCharactersOnly) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Control characters turn into spaces, while malformed sequences vanish and leave their
  // neighbours in place. Some literals are split because a hex escape would otherwise take the
  // following letter as another digit.
  const Case cases[] = {
      {"plain", "say hello", "say hello"},
      {"tab and newline become spaces", "a\tb\nc\r", "a b c "},
      {"other controls become spaces", std::string("a\x01\x1f\x7f", 4) + "b", "a   b"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"overlong forms",
       "a\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\xAF"
       "b",
       "ab"},
      {"C1 controls", "a\xC2\x80\xC2\x9F\xC2\xA0", "a\xC2\xA0"},
      {"surrogates",
       "a\xED\xA0\x80\xED\xBF\xBF"
       "b",
       "ab"},
      {"byte order mark and U+FFFE",
       "\xEF\xBB\xBF"
       "a\xEF\xBF\xBE\xEF\xBF\xBF",
       "a\xEF\xBF\xBF"},
      {"past U+10FFFF",
       "a\xF4\x90\x80\x80\xF5\x80\x80\x80"
       "b",
       "ab"},
      {"stray continuation bytes",
       "a\x80\xBF"
       "b",
       "ab"},
      {"cut-short sequences",
       "a\xE2\x82"
       "b\xF0\x9F\x98",
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Con_FilterPaste(c.in), c.out);
  }
}

TEST(PasteFilter, StopsBeforeACharacterThatWouldPassTheLimit) {
  const std::string ascii(kMaxPasteBytes + 10, 'x');
  EXPECT_EQ(Con_FilterPaste(ascii), std::string(kMaxPasteBytes, 'x'));
  // 1022 bytes, then a two-byte character that does not fit and a one-byte one that would.
  const std::string mixed = std::string(kMaxPasteBytes - 1, 'x') + "\xC3\xA9" + "y";
  // The paste ends at the character that does not fit. The "y" is not pulled forward to fill the
  // last free byte.
  EXPECT_EQ(Con_FilterPaste(mixed), std::string(kMaxPasteBytes - 1, 'x'));
}

}  // namespace
