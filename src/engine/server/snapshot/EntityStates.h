// The entity states that snapshots refer to, each stored once: a client frame holds references
// into a server-wide ring, and a reference names an entity and one of its stored states. A state
// is stored when a reading of the game (one per server frame's sending) first takes the entity
// and it differs from the entity's last stored state; unchanged entities keep their state, so
// equal references mean equal states. Main thread only.
//
// The ring has svs.numSnapshotEntities entries and is indexed by the stored-reference counter
// (svs.nextSnapshotEntities) modulo its size, as the ring of full states it replaces was: a
// client frame's references stay valid while fewer than that many were stored after them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/network/Protocol.h"

// The entity number in the high bits, its stored state's index in the low ones. The all-zero
// reference is entity 0 in the all-zero state: what a ring entry never written holds.
using snapshotEntityRef_t = uint32_t;

class SnapshotEntityStates {
 public:
  static constexpr int kStateBits = 19;
  static constexpr uint32_t kStateMask = (1u << kStateBits) - 1;
  static constexpr int Number(snapshotEntityRef_t ref) { return int(ref >> kStateBits); }
  static constexpr uint32_t StateIndex(snapshotEntityRef_t ref) { return ref & kStateMask; }

  // An empty store and a ring of ringSize zero references (a map start).
  void Reset(int ringSize);
  // A new reading of the game: whatever was taken before may have changed since.
  void BeginReading() { ++reading_; }

  // The reference to entity `number` (below Net::kMaxEntities) with the state the game holds for
  // it, taken once per reading. The module may rewrite its record meanwhile: it is copied first.
  snapshotEntityRef_t Take(int number, const entityState_t& gameState);
  const entityState_t& State(snapshotEntityRef_t ref) const {
    return states_[std::size_t(StateIndex(ref))];
  }

  std::vector<snapshotEntityRef_t>& Ring() { return ring_; }
  const std::vector<snapshotEntityRef_t>& Ring() const { return ring_; }
  // States stored now, for the benchmarks.
  std::size_t StoredStates() const { return states_.size() - free_.size(); }

 private:
  static constexpr uint32_t kNoState = UINT32_MAX;

  uint32_t NewState();
  // Frees every state that neither the ring nor an entity's last state refers to; grows the
  // store when that frees too little.
  void Collect();

  std::vector<snapshotEntityRef_t> ring_;
  std::vector<entityState_t> states_;
  std::vector<uint32_t> free_;
  std::vector<bool> marks_;
  // By entity number: its last stored state, and the reading that last took it.
  std::vector<uint32_t> latest_;
  std::vector<uint32_t> takenIn_;
  uint32_t reading_ = 1;
};
