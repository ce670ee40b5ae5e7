// Entity deltas coded once per reading of the game and appended to every message that needs the
// same one: the coded bits of a write do not depend on where in a message it lands, so a client's
// message copies them (MSG_WriteCoded) instead of coding the same fields again. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/network/Protocol.h"

struct msg_t;

class CodedEntityDeltas {
 public:
  // A base that is the entity's baseline rather than a stored state.
  static constexpr uint32_t kBaseline = UINT32_MAX;

  // Forgets the coded deltas (after the field uses are counted).
  void BeginReading();
  // Writes MSG_WriteDeltaEntity(msg, from, to, force): from the coded delta of (number, fromKey,
  // toKey) when this reading has one, else coded now and kept. The keys name the states: equal
  // keys for one entity within a reading must mean equal states.
  void Write(msg_t* msg, int number, const entityState_t& from, uint32_t fromKey,
             const entityState_t& to, uint32_t toKey, bool force);
  // Adds the changed fields of every delta written so far to the field table's use counts, as
  // writing each one would have.
  void CountFieldUses();

 private:
  struct Coded {
    uint32_t reading;
    uint32_t fromKey;
    uint32_t toKey;
    uint32_t offset;  // into bits_
    int32_t bits;
    int32_t uncompressed;
    uint64_t changedFields;
    uint32_t uses;  // appended since the last count
  };
  static constexpr int kCodedPerEntity = 4;

  Coded* Find(int number, uint32_t fromKey, uint32_t toKey);
  Coded& Code(int number, const entityState_t& from, uint32_t fromKey, const entityState_t& to,
              uint32_t toKey, bool force);

  uint32_t reading_ = 1;
  // kCodedPerEntity per entity number, the oldest replaced first.
  std::vector<Coded> coded_;
  std::vector<uint32_t> used_;  // indexes into coded_ with uses to count
  std::vector<uint8_t> bits_;
};
