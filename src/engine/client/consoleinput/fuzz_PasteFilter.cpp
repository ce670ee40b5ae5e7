// Drives the clipboard filter with arbitrary bytes: what it keeps fits the limit, holds no control
// character and passes the filter again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/client/consoleinput/PasteFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string kept = Con_FilterPaste({reinterpret_cast<const char*>(data), size});
  if (kept.size() > kMaxPasteBytes) std::abort();
  for (char c : kept) {
    if (static_cast<unsigned char>(c) < ' ' || c == 127) std::abort();
  }
  if (Con_FilterPaste(kept) != kept) std::abort();
  return 0;
}
