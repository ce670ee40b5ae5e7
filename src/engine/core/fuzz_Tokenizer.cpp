// Drives both tokenizers and the skipping helpers over arbitrary text. The text is copied into a
// buffer of exactly its size plus the terminator, so any read past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/core/Tokenizer.h"

namespace {

// Each call either moves the cursor or nulls it, except an end of line that the next call
// consumes; the bound only guards against a tokenizer that stops doing so.
void Drain(const char* text, std::size_t size, const char* (*parse)(const char**, bool)) {
  const char* cursor = text;
  bool allowLineBreaks = false;
  for (std::size_t calls = 0; cursor != nullptr; ++calls) {
    if (calls > 2 * size + 2) __builtin_trap();
    const char* token = parse(&cursor, allowLineBreaks);
    if (std::strlen(token) >= kMaxTokenChars) __builtin_trap();
    if (cursor != nullptr && (cursor < text || cursor > text + size)) __builtin_trap();
    allowLineBreaks = !allowLineBreaks;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = std::make_unique<char[]>(size + 1);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  std::size_t length = std::strlen(text.get());

  Drain(text.get(), length, COM_ParseExt);
  Drain(text.get(), length, COM_ParseWord);

  const char* cursor = text.get();
  while (cursor != nullptr && *cursor != '\0') COM_SkipToNextLine(&cursor);
  cursor = text.get();
  while (cursor != nullptr && COM_SkipBraceBlock(&cursor)) {
    if (*cursor == '\0') break;
  }
  return 0;
}
