// Reads arbitrary bytes as a snapshot body: delta-coded entities chained on each other, and
// player states. Storage is sized exactly, so any access outside it is a sanitizer report.
//
// Four drops in a row end the process, so a header that would drop the game ends the input
// instead; the drops themselves are covered by the unit tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/tests/FuzzPlayerState.h"

namespace {

bool EntityWouldDrop(msg_t probe) {
  if (MSG_ReadBits(&probe, 1) == 1 || MSG_ReadBits(&probe, 1) == 0) return false;
  int count = MSG_ReadByte(&probe);
  return count == -1 || count > Net::kEntityFieldCount;
}

bool PlayerStateWouldDrop(msg_t probe) {
  int count = MSG_ReadByte(&probe);
  return count == -1 || size_t(count) > MSG_PlayerStateFields().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (NetTest::InstallFuzzPlayerStateTable(), true);
  (void)installed;
  if (size == 0 || size > size_t(Net::kMaxMessageLength)) return 0;

  std::vector<uint8_t> storage(data, data + size);
  msg_t msg;
  MSG_Init(&msg, storage.data(), int(size));
  msg.cursize = int(size);

  entityState_t base{};
  playerState_t player{};
  for (int step = 0; step < 1024 && msg.readcount <= msg.cursize; ++step) {
    if (MSG_ReadBits(&msg, 1) == 0) {
      int number = MSG_ReadBits(&msg, Net::kEntityNumberBits);
      if (EntityWouldDrop(msg)) break;
      entityState_t read;
      MSG_ReadDeltaEntity(&msg, &base, &read, number);
      if (read.number != number && read.number != Net::kRemovedEntityNumber) std::abort();
      base = read;
    } else {
      if (PlayerStateWouldDrop(msg)) break;
      MSG_ReadDeltaPlayerstate(&msg, step % 3 == 0 ? nullptr : &player, &player);
    }
  }
  return 0;
}
