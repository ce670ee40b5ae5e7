// "<kind>-native-exe <socket descriptor>": the misbehaving module as a program.
#include <charconv>
#include <cstring>

#include "game/testmodules/Misbehave.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  int fd = -1;
  const char* end = argv[1] + std::strlen(argv[1]);
  // A number followed by other text stops the parse before end. An empty or too large one leaves
  // fd at -1, so the second test refuses it.
  if (std::from_chars(argv[1], end, fd).ptr != end || fd < 0) return 1;
  return TestModules::Misbehave(TestModules::KindFromPath(argv[0], "-native-exe"),
                                IPC::Socket(IPC::UniqueFd(fd)), false);
}
