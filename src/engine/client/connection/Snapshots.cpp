// Snapshots: the player state and the visible entities, delta-coded against an earlier snapshot
// of the ring. Parsing reuses the storage of the ring's snapshots, so that a warm ring parses
// without allocating.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/client/connection/ServerPackets.h"
#include "engine/client/demo/record/DemoRecord.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"

namespace {

constexpr int kUnknownPing = 999;
// Of the player state: the time of the last user command the server ran.
constexpr int kCommandTimeOffset = 112;
// Past the last entity of the reference.
constexpr int kNoMoreEntities = Net::kMaxEntities;

// What the parse fills; it swaps storage with the ring slot it is stored in.
ClientSnapshot parsed;

int32_t CommandTime(const playerState_t& ps) {
  int32_t time;
  std::memcpy(&time, ps.bytes + kCommandTimeOffset, sizeof(time));
  return time;
}

void StartSnapshot(ClientSnapshot& snapshot) {
  std::vector<entityState_t> entities = std::move(snapshot.entities);
  entities.clear();
  snapshot = ClientSnapshot{};
  snapshot.entities = std::move(entities);
}

// The reference's entities in order, as runs copied whole into the new snapshot.
class ReferenceEntities {
 public:
  explicit ReferenceEntities(const ClientSnapshot* reference) : reference_(reference) {}
  // The next entity's number, or kNoMoreEntities past the end.
  int Number() const { return AtEnd() ? kNoMoreEntities : Current().number; }
  const entityState_t& Current() const { return reference_->entities[index_]; }
  void Advance() { ++index_; }
  // Copies the entities numbered below `number` unchanged.
  void CopyBelow(int number, std::vector<entityState_t>& entities) {
    if (reference_ == nullptr) return;
    const std::size_t first = index_;
    while (!AtEnd() && Current().number < number) ++index_;
    entities.insert(entities.end(), reference_->entities.begin() + std::ptrdiff_t(first),
                    reference_->entities.begin() + std::ptrdiff_t(index_));
  }

 private:
  bool AtEnd() const { return reference_ == nullptr || index_ >= reference_->entities.size(); }

  const ClientSnapshot* reference_;
  std::size_t index_ = 0;
};

// The entity decoded in place over a copy of its base.
void AddEntity(msg_t* message, const entityState_t& from, int number, ClientSnapshot& snapshot) {
  entityState_t& entity = snapshot.entities.emplace_back(from);
  MSG_ReadDeltaEntity(message, &entity, &entity, number);
  if (entity.number == Net::kRemovedEntityNumber) snapshot.entities.pop_back();
}

// Merges the reference's entities with the numbers the message names, both ascending: a named
// number the reference holds is a delta from its state there, another one a delta from its
// baseline, and every entity of the reference not named stays as it was.
void ParsePacketEntities(msg_t* message, const ClientSnapshot* reference, int countHint,
                         ClientSnapshot& snapshot) {
  snapshot.entities.reserve(std::size_t(std::clamp(countHint, 0, Net::kMaxEntities)));
  ReferenceEntities old(reference);
  int previous = -1;
  for (;;) {
    const int number = MSG_ReadBits(message, Net::kEntityNumberBits);
    if (message->readcount > message->cursize) {
      Sys::Drop("CL_ParsePacketEntities: Unexpected end of message");
    }
    if (number == Net::kRemovedEntityNumber) break;
    if (number <= previous)
      Sys::Drop("CL_ParsePacketEntities: entity %i after %i", number, previous);
    previous = number;
    old.CopyBelow(number, snapshot.entities);
    if (old.Number() == number) {
      AddEntity(message, old.Current(), number, snapshot);
      old.Advance();
    } else {
      AddEntity(message, cl.entityBaselines[number], number, snapshot);
    }
  }
  old.CopyBelow(kNoMoreEntities, snapshot.entities);
}

// Snapshots the server skipped since the latest one are no base for later ones.
void InvalidateSkipped(int32_t messageNum) {
  int32_t skipped = Client::WireDelta(messageNum, cl.snap.messageNum) - 1;
  skipped = std::clamp(skipped, 0, Net::kPacketBackup - 1);
  for (int32_t i = 1; i <= skipped; ++i) {
    cl.snapshots[Client::RingSlot<Net::kPacketBackup>(Client::WireDelta(messageNum, i))].valid =
        false;
  }
}

// The round trip of the newest packet whose user commands the snapshot's player state has seen.
int32_t Ping(const ClientSnapshot& snapshot) {
  const int32_t commandTime = CommandTime(snapshot.ps);
  for (int32_t back = 1; back <= Net::kPacketBackup; ++back) {
    const outPacket_t& packet = cl.outPackets[Client::RingSlot<Net::kPacketBackup>(
        Client::WireDelta(clc.netchan.outgoingSequence, back))];
    if (Client::WireDelta(commandTime, packet.p_serverTime) >= 0) {
      return Client::WireDelta(cls.realtime, packet.p_realtime);
    }
  }
  return kUnknownPing;
}

}  // namespace

void CL_ParseSnapshot(msg_t* message) {
  ClientSnapshot& snapshot = parsed;
  StartSnapshot(snapshot);
  snapshot.serverCommandNum = clc.serverCommandSequence;
  snapshot.serverTime = MSG_ReadLong(message);
  snapshot.messageNum = clc.serverMessageSequence;
  const int delta = MSG_ReadByte(message);
  snapshot.deltaNum = delta == 0 ? -1 : Client::WireDelta(snapshot.messageNum, delta);
  snapshot.snapFlags = MSG_ReadByte(message);

  // A reference that is no longer held makes the snapshot invalid, yet the message is read
  // against it to its end.
  const ClientSnapshot* reference = nullptr;
  if (delta == 0) {
    snapshot.valid = true;
    CL_DemoFullSnapshot();
  } else {
    reference = &cl.snapshots[Client::RingSlot<Net::kPacketBackup>(snapshot.deltaNum)];
    if (!reference->valid) {
      Log::Notice("Delta from invalid frame (not supposed to happen!).");
    } else if (reference->messageNum != snapshot.deltaNum) {
      Log::Debug("Delta frame too old.");
    } else {
      snapshot.valid = true;
    }
  }

  const int areaBytes = MSG_ReadByte(message);
  if (areaBytes < 0 || areaBytes > Client::kMaxAreaBytes) {
    Sys::Drop("CL_ParseSnapshot: Invalid size %d for areamask.", areaBytes);
  }
  MSG_ReadData(message, snapshot.areamask, areaBytes);
  const int showNet = CL_ShowNet();
  if (showNet >= 2) Log::Notice("%3i:%s", message->readcount - 1, "playerstate");
  MSG_ReadDeltaPlayerstate(message, reference != nullptr ? &reference->ps : nullptr, &snapshot.ps);
  const int countHint = MSG_ReadShort(message);
  if (showNet >= 2) Log::Notice("%3i:%s", message->readcount - 1, "packet entities");
  ParsePacketEntities(message, reference, countHint, snapshot);
  if (!snapshot.valid) return;

  InvalidateSkipped(snapshot.messageNum);
  snapshot.ping = Ping(snapshot);
  ClientSnapshot& slot = cl.snapshots[Client::RingSlot<Net::kPacketBackup>(snapshot.messageNum)];
  std::swap(slot, snapshot);
  cl.snap = slot;
  if (showNet == 3) {
    Log::Notice("   snapshot:%i  delta:%i  ping:%i", slot.messageNum, slot.deltaNum, slot.ping);
  }
  cl.newSnapshots = true;
}
