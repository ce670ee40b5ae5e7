// Drives the info-string functions with arbitrary bytes. The first byte chooses the big limit
// (bit 0); the rest is split at zero bytes into the info string, a key and a value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/InfoString.h"
#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"

namespace {

std::string NextPart(const std::uint8_t*& data, std::size_t& size) {
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t length = zero != nullptr ? static_cast<std::size_t>(zero - data) : size;
  std::string part(reinterpret_cast<const char*>(data), length);
  const std::size_t used = zero != nullptr ? length + 1 : length;
  data += used;
  size -= used;
  return part;
}

// Runs a call that drops exactly when the input said it would. An info string at the limit
// always drops: each drop is the input's own, never part of a burst.
template <typename F>
void Expect(bool drops, F&& call) {
  Sys::ForgetDrops();
  try {
    call();
  } catch (const Sys::DropErr&) {
    if (!drops) std::abort();
    return;
  }
  if (drops) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool big = (data[0] & 1) != 0;
  const std::size_t limit = big ? kBigInfoString : kMaxInfoString;
  ++data;
  --size;
  std::string info = NextPart(data, size);
  const std::string key = NextPart(data, size);
  const std::string value = NextPart(data, size);
  const bool oversize = info.size() >= limit;

  Expect(info.size() >= kBigInfoString, [&] { Info_ValueForKey(info.c_str(), key.c_str()); });

  std::vector<char> buffer(std::max(info.size() + 1, std::size_t(kBigInfoString)));
  std::memcpy(buffer.data(), info.c_str(), info.size() + 1);
  Expect(oversize, [&] { Info_SetValueForKey(buffer.data(), key.c_str(), value.c_str(), big); });
  if (!oversize && std::strlen(buffer.data()) >= limit) std::abort();
  Expect(oversize, [&] { Info_RemoveKey(buffer.data(), key.c_str(), int(limit)); });
  Info_Print(buffer.data());

  // The map form round-trips, less the pairs with empty values.
  InfoMap map = InfoStringToMap(info);
  InfoMap again = InfoStringToMap(InfoMapToString(map));
  std::erase_if(map, [](const auto& pair) { return pair.second.empty(); });
  if (again != map) std::abort();
  return 0;
}
