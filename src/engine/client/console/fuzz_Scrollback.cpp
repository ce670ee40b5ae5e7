// Drives the scrollback's wrapping with arbitrary log text, as servers and modules may print it:
// the first byte picks the line width, the second the width of a resize that re-wraps it all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/client/console/Scrollback.h"
#include "engine/core/Color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = data[0] % 100 + 1;
  const int resized = data[1] % 100 + 1;
  Scrollback text;
  text.Resize(width);
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  std::size_t start = 0;
  // Each zero byte ends one log line.
  while (start <= bytes.size()) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    text.AddText(bytes.substr(start, end - start), ScrollLock::FOLLOW_AT_BOTTOM);
    start = end + 1;
  }
  if (text.LineCount() > kMaxScrollbackLines) std::abort();
  text.Resize(resized);
  for (const std::string& line : text.Lines()) {
    if (Color::StrlenNoColor(line.c_str()) > resized) std::abort();
  }
  if (text.displayLine != text.LastIndex()) std::abort();
  return 0;
}
