// Reads arbitrary bytes as a snapshot body: delta-coded entities chained on each other, and
// player states. Storage is sized exactly, so any access outside it is a sanitizer report. The
// same bytes are read again by the reference decoders (one message read per value), and the two
// must agree on every state and position.
//
// Four drops in a row end the process, so a header that would drop the game ends the input
// instead; the drops themselves are covered by the unit tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/tests/FuzzPlayerState.h"
#include "engine/network/tests/ReferenceDeltaReader.h"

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
  std::vector<uint8_t> referenceStorage(data, data + size);
  msg_t msg;
  msg_t reference;
  MSG_Init(&msg, storage.data(), int(size));
  MSG_Init(&reference, referenceStorage.data(), int(size));
  msg.cursize = reference.cursize = int(size);

  entityState_t base{};
  entityState_t referenceBase{};
  playerState_t player{};
  playerState_t referencePlayer{};
  for (int step = 0; step < 1024 && msg.readcount <= msg.cursize; ++step) {
    int kind = MSG_ReadBits(&msg, 1);
    if (MSG_ReadBits(&reference, 1) != kind) std::abort();
    if (kind == 0) {
      int number = MSG_ReadBits(&msg, Net::kEntityNumberBits);
      if (MSG_ReadBits(&reference, Net::kEntityNumberBits) != number) std::abort();
      if (EntityWouldDrop(msg)) break;
      entityState_t read;
      entityState_t expected;
      MSG_ReadDeltaEntity(&msg, &base, &read, number);
      NetTest::ReferenceReadDeltaEntity(&reference, &referenceBase, &expected, number);
      if (read.number != number && read.number != Net::kRemovedEntityNumber) std::abort();
      if (std::memcmp(&read, &expected, sizeof(read)) != 0) std::abort();
      base = read;
      referenceBase = expected;
    } else {
      if (PlayerStateWouldDrop(msg)) break;
      bool fromNothing = step % 3 == 0;
      MSG_ReadDeltaPlayerstate(&msg, fromNothing ? nullptr : &player, &player);
      NetTest::ReferenceReadDeltaPlayerstate(&reference, fromNothing ? nullptr : &referencePlayer,
                                             &referencePlayer);
      if (std::memcmp(&player, &referencePlayer, sizeof(player)) != 0) std::abort();
    }
    if (msg.bit != reference.bit || msg.readcount != reference.readcount) std::abort();
  }
  return 0;
}
