// Parses an arbitrary info log for a driver family and lists an arbitrary source with its
// records. Input: a byte choosing the family, a byte choosing the GLSL version, then the log up
// to the first zero byte and the source after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/glsl/CompileReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto vendor = glDriverVendor_t(data[0] % int(glDriverVendor_t::NUM_DRIVER_VENDORS));
  int version = data[1] < 128 ? 130 : 450;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::size_t split = rest.find('\0');
  std::string_view log = rest.substr(0, split);
  std::string_view source = split == std::string_view::npos ? "" : rest.substr(split + 1);
  std::vector<GLSL_InfoLogError> errors = GLSL_ParseInfoLog(log, vendor);
  std::string listing = GLSL_AnnotatedListing(source, errors, version);
  // Every listed line is there once; markers and messages come on top.
  if (listing.size() < source.size() - source.substr(source.rfind('\n') + 1).size()) {
    __builtin_trap();
  }
  return 0;
}
