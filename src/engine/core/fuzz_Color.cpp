// Drives the colour-code tokenizer and its helpers with arbitrary bytes (a zero byte ends the
// text they see).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Color.h"

namespace {

bool InUnitRange(float component) {
  // A NaN fails both comparisons and so counts as out of range.
  return component >= 0 && component <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* text = bytes.c_str();
  const char* end = text + std::strlen(text);

  const Color::ParserState state;
  int visible = 0;
  std::size_t shownBytes = 0;
  for (Color::Token token = Color::NextToken(state, text); token.type != Color::TokenType::END;
       token = Color::NextToken(state, token.end)) {
    // An empty token would keep the loop on the same spot for ever, and one past end would have
    // read beyond the terminating zero.
    if (token.begin >= token.end || token.end > end) std::abort();
    switch (token.type) {
      case Color::TokenType::CHARACTER:
        // A character may take several bytes: a token of two adds 2 to shownBytes but 1 to
        // visible.
        shownBytes += static_cast<std::size_t>(token.end - token.begin);
        ++visible;
        break;
      case Color::TokenType::ESCAPE:
        // An escape spans more bytes than it shows; only one is left after stripping.
        ++shownBytes;
        ++visible;
        break;
      case Color::TokenType::COLOR: {
        const Color::Color& c = token.color;
        if (!InUnitRange(c.red) || !InUnitRange(c.green) || !InUnitRange(c.blue)) std::abort();
        // The colour written back as a code parses as one whole code.
        const std::string code = Color::ToString(c);
        Color::Token reread = Color::NextToken(state, code.c_str());
        if (reread.type != Color::TokenType::COLOR || *reread.end != '\0') std::abort();
        break;
      }
      case Color::TokenType::END:
        break;
    }
  }
  if (Color::StrlenNoColor(text) != visible) std::abort();
  // StripColors gets the whole input, yet must stop at the first zero byte: for 'a', 0, 'b' the
  // expected size is 1.
  if (Color::StripColors(bytes).size() != shownBytes) std::abort();
  return 0;
}
