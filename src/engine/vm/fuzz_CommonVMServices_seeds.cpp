// The seed corpus of fuzz_CommonVMServices: one well-formed call of each family, its arguments
// written by the IPC writer as a module writes them.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/ipc/Writer.h"
#include "common/vm/ServiceMessages.h"
#include "engine/core/tests/FuzzSupport.h"

namespace {

// The target's framing: the major less one, the minor in two bytes, then the arguments.
template <typename Msg, typename... Args>
std::string Call(const Args&... args) {
  IPC::Writer writer;
  // Building Msg::Arguments first converts the values to the message's declared types, so the
  // bytes follow its layout and not that of the types passed in.
  writer.Write<typename Msg::Arguments>(typename Msg::Arguments(args...));
  const uint32_t major = Msg::id >> 16;
  const uint32_t minor = Msg::id & 0xFFFF;
  // The target adds the 1 back after taking the first byte modulo 6, so majors 1 to 6 survive the
  // trip. Major 2 with minor 3 becomes the bytes 1, 3, 0. The target also takes the minor modulo
  // 16, so only minors below 16 reach the call they name.
  std::string input = {char(major - 1), char(minor & 0xFF), char(minor >> 8)};
  input.append(writer.Data().begin(), writer.Data().end());
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace VM;
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  // Each entry is a single call in an input of its own, so "write" and "seek" name handle 1
  // without an open before them in the same input.
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"open_write",
       Call<FSFOpenFileMsg>(std::string("game/fuzz.txt"), true, uint32_t(FileMode::Write))},
      {"open_pak", Call<FSOpenPakFileMsg>(std::string("scripts/x.cfg"))},
      {"write", Call<FSWriteMsg>(uint32_t(1), std::vector<uint8_t>{'a', 'b', '\n'})},
      {"seek", Call<FSSeekMsg>(uint32_t(1), int32_t(-2), uint32_t(1))},
      {"list", Call<FSListFilesMsg>(std::string("game"), std::string(".txt"), uint32_t(256))},
      {"shared_memory", Call<CreateSharedMemoryMsg>(uint32_t(4096))},
      {"add_command", Call<AddCommandMsg>(std::string("fuzzcmd"), std::string("a command"))},
      {"print", Call<EnvPrintMsg>(std::string("hello"))},
      {"register_cvar", Call<RegisterCvarMsg>(std::string("fuzz.value"), std::string("doc"),
                                              uint32_t(0), std::string("1"))},
      {"set_cvar", Call<SetCvarMsg>(std::string("fuzz.value"), std::string("2"))},
      {"log", Call<DispatchLogMsg>(std::string("a line"), uint32_t(7))},
      {"home_list", Call<FSHomePathListFilesMsg>(std::string("game"))},
      {"load_pak", Call<FSPakPathLoadPakMsg>(uint32_t(0), std::optional<uint32_t>(5u),
                                             std::string("maps/"), true)},
  };
  // The first member of each pair is the name its seed is written under, so the names must stay
  // distinct.
  for (const auto& [name, input] : seeds) FuzzSupport::WriteSeed(directory, name, input);
  return 0;
}
