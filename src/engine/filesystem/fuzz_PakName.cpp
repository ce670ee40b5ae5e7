// Drives the package-name parser with arbitrary file names: a name that parses must come back the
// same from the name MakePakName builds of its parts, and the version order must stay
// antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/filesystem/PakInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<FS::ParsedPakName> parsed = FS::ParsePakName(text);
  if (parsed) {
    std::optional<std::uint32_t> checksum =
        parsed->version.empty() ? std::nullopt : parsed->checksum;
    std::string rebuilt = FS::MakePakName(parsed->name, parsed->version, checksum);
    std::optional<FS::ParsedPakName> again = FS::ParsePakName(rebuilt);
    if (!again || again->name != parsed->name || again->version != parsed->version ||
        again->checksum != checksum) {
      std::abort();
    }
  }

  std::size_t half = size / 2;
  std::string_view a = text.substr(0, half);
  std::string_view b = text.substr(half);
  int forward = FS::CompareVersions(a, b);
  int backward = FS::CompareVersions(b, a);
  if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) std::abort();
  return 0;
}
