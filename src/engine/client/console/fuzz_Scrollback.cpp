// Drives the scrollback's wrapping with arbitrary log text, as servers and modules may print it:
// the first byte picks the line width, the second the width of a resize that re-wraps it all;
// every line is then measured and drawn with the character grid into a table that draws nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/client/console/ConsoleFont.h"
#include "engine/client/console/Scrollback.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Color.h"

namespace {

void SetColor(const float*) {}
void DrawStretchPic(float, float, float, float, float, float, float, float, qhandle_t) {}

}  // namespace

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
  re.SetColor = SetColor;
  re.DrawStretchPic = DrawStretchPic;
  const bool showCodes = (data[0] & 0x80) != 0;
  for (const std::string& line : text.Lines()) {
    if (Color::StrlenNoColor(line.c_str()) > resized) std::abort();
    if (Con_TextWidth(line.c_str(), true) > Con_TextWidth(line.c_str())) std::abort();
    SCR_DrawColoredText(0, 20, line.c_str(), Color::kWhite, showCodes);
  }
  if (text.displayLine != text.LastIndex()) std::abort();
  return 0;
}
