// Arbitrary bytes through the Vorbis reader, from memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/audio/codecs/Codecs.h"
#include "engine/audio/codecs/FuzzDecoder.h"

// Logs are silenced first because a refused input logs a warning. An abort in CheckResult is what
// the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Audio::Fuzz::SilenceLogs();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Audio::Fuzz::CheckResult(Audio::DecodeOgg("fuzz", bytes, Audio::Fuzz::kFuzzMaxBytes));
  return 0;
}
