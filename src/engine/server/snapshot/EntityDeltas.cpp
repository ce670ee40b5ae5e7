/*
 * Codes an entity's change between two states once, then copies the stored bits into each later
 * message that needs the same change. Write looks for an entry with Find, has Code make one if
 * there is none, and appends its bits. Uses are tallied on the entry and reach the shared field
 * table later, through CountFieldUses or when Code replaces the entry.
 */
#include "engine/server/snapshot/EntityDeltas.h"

#include <bit>
#include <cstring>

#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

namespace {

// The coded bytes are read in whole 8-byte words past the last bit.
constexpr std::size_t kReadPadding = 8;

// Bit i stands for field i, so the field table must not exceed 64 entries. Fields are compared as
// raw 32-bit values, whatever their type.
uint64_t ChangedFields(const entityState_t& from, const entityState_t& to) {
  uint64_t changed = 0;
  for (int i = 0; i < Net::kEntityFieldCount; ++i) {
    int offset = entityStateFields[std::size_t(i)].offset;
    if (std::memcmp(reinterpret_cast<const uint8_t*>(&from) + offset,
                    reinterpret_cast<const uint8_t*>(&to) + offset, sizeof(uint32_t)) != 0) {
      changed |= uint64_t(1) << i;
    }
  }
  return changed;
}

void AddFieldUses(uint64_t changedFields, int32_t uses) {
  // Each step clears the lowest set bit: 10100 in binary visits field 2, then field 4.
  for (; changedFields != 0; changedFields &= changedFields - 1) {
    entityStateFields[std::size_t(std::countr_zero(changedFields))].used += uses;
  }
}

}  // namespace

void CodedEntityDeltas::BeginReading() {
  CountFieldUses();
  // A new number makes the existing entries fail the test in Find, so their offsets into the
  // cleared bits are not followed. Fresh entries hold 0 and the count starts at 1, so they do not
  // match either.
  ++reading_;
  bits_.clear();
}

void CodedEntityDeltas::CountFieldUses() {
  for (uint32_t index : used_) {
    Coded& coded = coded_[index];
    AddFieldUses(coded.changedFields, int32_t(coded.uses));
    // An index can be listed twice if its entry was replaced and used again; zeroing here makes
    // the second visit add nothing.
    coded.uses = 0;
  }
  used_.clear();
}

CodedEntityDeltas::Coded* CodedEntityDeltas::Find(int number, uint32_t fromKey, uint32_t toKey) {
  std::size_t first = std::size_t(number) * kCodedPerEntity;
  if (first >= coded_.size()) return nullptr;
  for (std::size_t i = first; i < first + kCodedPerEntity; ++i) {
    Coded& coded = coded_[i];
    if (coded.reading == reading_ && coded.fromKey == fromKey && coded.toKey == toKey) {
      return &coded;
    }
  }
  return nullptr;
}

CodedEntityDeltas::Coded& CodedEntityDeltas::Code(int number, const entityState_t& from,
                                                  uint32_t fromKey, const entityState_t& to,
                                                  uint32_t toKey, bool force) {
  std::size_t first = std::size_t(number) * kCodedPerEntity;
  if (first >= coded_.size()) coded_.resize(first + kCodedPerEntity, Coded{});
  // A free entry of this entity, else the one coded first.
  Coded* entry = &coded_[first];
  for (std::size_t i = first; i < first + kCodedPerEntity; ++i) {
    if (coded_[i].reading != reading_) {
      entry = &coded_[i];
      break;
    }
    // Bits are only appended during a reading, so the smallest offset belongs to the oldest entry.
    if (coded_[i].offset < entry->offset) entry = &coded_[i];
  }
  // Settle the old delta's uses now, before its field mask is overwritten.
  if (entry->uses != 0) {
    AddFieldUses(entry->changedFields, int32_t(entry->uses));
    entry->uses = 0;
  }

  static uint8_t scratch[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, scratch, sizeof(scratch));
  MSG_WriteDeltaEntity(&message, &from, &to, force);
  // The writer counted this coding's field uses; they are counted with every use instead.
  entry->changedFields = ChangedFields(from, to);
  AddFieldUses(entry->changedFields, -1);

  entry->reading = reading_;
  entry->fromKey = fromKey;
  entry->toKey = toKey;
  entry->offset = uint32_t(bits_.size());
  entry->bits = message.bit;
  entry->uncompressed = message.uncompsize;
  // Rounds up to whole bytes: 13 bits take 2.
  std::size_t bytes = std::size_t((message.bit + 7) / 8);
  bits_.insert(bits_.end(), scratch, scratch + bytes);
  bits_.resize(bits_.size() + kReadPadding, 0);
  return *entry;
}

void CodedEntityDeltas::Write(msg_t* msg, int number, const entityState_t& from, uint32_t fromKey,
                              const entityState_t& to, uint32_t toKey, bool force) {
  Coded* coded = Find(number, fromKey, toKey);
  if (coded == nullptr) coded = &Code(number, from, fromKey, to, toKey, force);
  // The address is taken only after Code has run, since appending there can move the store.
  if (!MSG_WriteCoded(msg, bits_.data() + coded->offset, coded->bits, coded->uncompressed)) {
    // Near a full message, each write finds out for itself whether it fits.
    MSG_WriteDeltaEntity(msg, &from, &to, force);
    // No use is tallied, because the direct write has already counted its fields.
    return;
  }
  if (coded->changedFields == 0) return;
  if (coded->uses++ == 0) used_.push_back(uint32_t(coded - coded_.data()));
}
