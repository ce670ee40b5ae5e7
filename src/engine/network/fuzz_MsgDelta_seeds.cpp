// The seed corpus of fuzz_MsgDelta: entity and player-state deltas the engine's own writer codes,
// in the order the target reads them (a selector bit before each).
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/tests/FuzzPlayerState.h"

namespace {

constexpr int kEntitySelector = 0;
constexpr int kPlayerSelector = 1;

entityState_t Entity(int number, float x) {
  entityState_t state{};
  state.number = number;
  state.eType = 2;
  state.origin[0] = x;
  state.pos.trBase[1] = -x;
  state.time = 1000 + number;
  return state;
}

playerState_t Player(int32_t commandTime, int16_t ping) {
  playerState_t state{};
  std::memcpy(state.bytes + 4, &commandTime, sizeof(commandTime));
  std::memcpy(state.bytes + 12, &ping, sizeof(ping));
  state.bytes[84] = 3;
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  NetTest::InstallFuzzPlayerStateTable();
  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));

  // The target reads step 1 against the previous player state and step 3 from nothing.
  const entityState_t none{};
  const entityState_t first = Entity(5, 64);
  const entityState_t second = Entity(5, 96.5f);
  const playerState_t zero{};
  const playerState_t player = Player(500, 40);
  MSG_WriteBits(&message, kEntitySelector, 1);
  MSG_WriteDeltaEntity(&message, &none, &first, true);
  MSG_WriteBits(&message, kPlayerSelector, 1);
  MSG_WriteDeltaPlayerstate(&message, &zero, &player);
  MSG_WriteBits(&message, kEntitySelector, 1);
  MSG_WriteDeltaEntity(&message, &first, &second, false);
  MSG_WriteBits(&message, kPlayerSelector, 1);
  MSG_WriteDeltaPlayerstate(&message, nullptr, &player);
  FuzzSupport::WriteSeed(
      directory, "entities_and_players",
      std::string(reinterpret_cast<const char*>(message.data), std::size_t(message.cursize)));
  return 0;
}
