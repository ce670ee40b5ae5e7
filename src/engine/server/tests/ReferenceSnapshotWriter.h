// The per-client snapshot writer the server had before its clients shared one reading of the
// game per frame: every client's frame copies the states of what it sees into a ring of full
// entity states, its visibility is worked out over every entity, and each of its deltas is coded
// for it alone. Kept only to check the server's messages byte for byte, and to measure against;
// it shares only the server's tests of a single entity (VisibilityTests.h).
//
// It reads the client slots and the game as SV_SendClientSnapshot does and changes neither: it
// keeps its own frames, ring and stored-entity counter, which follow the server's as long as the
// two writers store the same entities. No downloads. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/server/ServerState.h"

namespace SnapshotTest {

class ReferenceSnapshotWriter {
 public:
  // Over a ring as large as the server's, from the server's stored-entity count now.
  ReferenceSnapshotWriter();

  // The message that the server would send the client now, its end byte included; nothing for
  // an active bot (which gets only its frame) and for a message that overflows. Records the
  // frame as the server does.
  std::optional<std::vector<uint8_t>> Message(const client_t& client);

 private:
  struct Frame {
    int32_t areabytes = 0;
    uint8_t areabits[32] = {};
    playerState_t ps = {};
    int32_t num_entities = 0;
    int32_t first_entity = 0;
  };
  struct Numbers {
    int count = 0;
    int numbers[2048];
  };

  void BuildFrame(const client_t& client, Frame& frame);
  void StoreEntities(Frame& frame, const Numbers& numbers);
  const Frame* DeltaSource(const client_t& client) const;
  void WriteSnapshot(const client_t& client, const Frame& frame, msg_t* message);
  void WriteEntityDeltas(msg_t* message, const Frame* from, const Frame& to);
  const entityState_t& Stored(int index) const;

  std::vector<entityState_t> ring_;
  int next_;
  std::map<int, std::vector<Frame>> frames_;  // by slot, kPacketBackup each
};

}  // namespace SnapshotTest
