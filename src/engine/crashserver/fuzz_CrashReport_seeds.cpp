// The seed corpus of fuzz_CrashReport: crash messages as the engine's handler fills them, with
// frames in this program's own code and its real memory map after them.
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/startup/CrashProtocol.h"
#include "engine/core/tests/FuzzSupport.h"

namespace {

std::string Seed(int signal, int code, int frames, const std::string& memoryMap) {
  CrashProtocol::Message message{};
  std::memcpy(message.magic, CrashProtocol::kMagic, sizeof(message.magic));
  message.signal = signal;
  message.code = code;
  message.thread = 4243;
  message.frameCount = frames;
  message.faultAddress = 0x10;
  for (int i = 0; i < frames; ++i) {
    message.frames[i] = reinterpret_cast<std::uintptr_t>(&Seed) + std::uint64_t(i) * 64;
  }
  return std::string(reinterpret_cast<const char*>(&message), sizeof(message)) + memoryMap;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  std::ifstream maps("/proc/self/maps");
  const std::string memoryMap((std::istreambuf_iterator<char>(maps)),
                              std::istreambuf_iterator<char>());
  FuzzSupport::WriteSeed(directory, "segfault", Seed(SIGSEGV, 1, 6, memoryMap));
  FuzzSupport::WriteSeed(directory, "sent_abort",
                         Seed(SIGABRT, -6, CrashProtocol::kMaxFrames, memoryMap.substr(0, 600)));
  FuzzSupport::WriteSeed(directory, "no_map", Seed(SIGBUS, 2, 1, ""));
  return 0;
}
