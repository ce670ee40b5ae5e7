/*
 * Copies text one character at a time: CharacterLength judges the bytes at the front, and
 * Con_FilterPaste keeps, replaces or skips them and moves on. Each pass removes at least one byte,
 * so the loop ends on any input.
 */
#include "engine/client/consoleinput/PasteFilter.h"

namespace {

constexpr unsigned char kDelete = 127;
constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr char32_t kNotACharacter = 0xFFFE;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed character at text's start, or 0.
std::size_t CharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t codePoint = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // The length is checked before the following bytes are read, so a sequence cut short at the end
  // is refused without reading past the view.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(byte)) return 0;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  if (codePoint < smallest || codePoint > kLastCodePoint) return 0;
  if (codePoint >= kFirstC1 && codePoint <= kLastC1) return 0;
  if (codePoint >= kFirstSurrogate && codePoint <= kLastSurrogate) return 0;
  if (codePoint == kByteOrderMark || codePoint == kNotACharacter) return 0;
  return length;
}

}  // namespace

std::string Con_FilterPaste(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const std::size_t length = CharacterLength(text);
    if (length == 0) {
      // Only one byte is skipped, so good text after a broken lead survives. In C2 85 "!" both
      // bytes are refused in turn and "!" is kept.
      text.remove_prefix(1);
      continue;
    }
    // Stopping, instead of trying shorter characters further on, keeps the result free of gaps: at
    // 1022 bytes a two-byte character ends it.
    if (result.size() + length > kMaxPasteBytes) break;
    const auto first = static_cast<unsigned char>(text[0]);
    if (length == 1 && (first < ' ' || first == kDelete)) {
      result.push_back(' ');
    } else {
      result.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return result;
}
