// Reads arbitrary bytes as the crash server does: the whole input as one received message, and
// the input's first message-sized bytes as a message with the rest as the engine's memory map.
// Whatever the bytes, a message is refused or turned into a report with one line per frame, and
// locating an address never reads outside the map text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/crashserver/CrashReport.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr pid_t kEngine = 4242;
constexpr std::time_t kWhen = 1700000000;

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CrashProtocol::Message message;
  if (CrashServer::ParseMessage(data, size, message)) {
    Check(size == sizeof(message));
    Check(message.frameCount >= 0 && message.frameCount <= CrashProtocol::kMaxFrames);
  }
  if (size < sizeof(message) || !CrashServer::ParseMessage(data, sizeof(message), message)) {
    return 0;
  }
  const std::string_view memoryMap(reinterpret_cast<const char*>(data) + sizeof(message),
                                   size - sizeof(message));
  const std::string report = CrashServer::FormatReport(message, kEngine, memoryMap, kWhen);
  const std::size_t mapStart = report.find("Memory map:\n");
  Check(mapStart != std::string::npos);
  const std::string_view backtrace(report.data(), mapStart);
  Check(Count(backtrace, "\n  #") == std::size_t(message.frameCount));
  Check(report.ends_with('\n'));
  for (int i = 0; i < message.frameCount; ++i) {
    const std::string place = CrashServer::LocateAddress(message.frames[i], memoryMap);
    Check(place == "?" || place.find("+0x") != std::string::npos);
  }
  return 0;
}
