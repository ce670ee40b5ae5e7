// Server messages for the client's tests and fuzz seeds, written with the network layer's writers
// as the server writes them, and framed as the connected server's sequenced packets.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/client/state/ClientState.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"

namespace ClientTest {

// A message over storage of its own.
struct OwnedMessage {
  explicit OwnedMessage(int size = Net::kMaxMessageLength) : storage(std::size_t(size)) {
    MSG_Init(&message, storage.data(), size);
  }
  std::vector<uint8_t> storage;
  msg_t message;
};

// The next sequence's packet: the sequence word, then the message body, which starts with the
// acknowledged client command and ends with svc_EOF unless the writer leaves it out.
class ServerPacket {
 public:
  explicit ServerPacket(int32_t reliableAcknowledge) {
    MSG_WriteLong(&body_.message, reliableAcknowledge);
  }
  msg_t* Body() { return &body_.message; }

  // The datagram of the sequence, with svc_EOF unless ended is false.
  std::vector<uint8_t> Datagram(int32_t sequence, bool ended = true) {
    if (ended) MSG_WriteByte(&body_.message, svc_EOF);
    std::vector<uint8_t> datagram(4 + std::size_t(body_.message.cursize));
    uint32_t word = uint32_t(sequence);
    for (int i = 0; i < 4; ++i) datagram[std::size_t(i)] = uint8_t(word >> (8 * i));
    std::memcpy(datagram.data() + 4, body_.storage.data(), std::size_t(body_.message.cursize));
    return datagram;
  }

 private:
  OwnedMessage body_;
};

// The client's latest valid snapshot with its entities, as its slot of the ring holds it.
inline const ClientSnapshot& LatestSnapshot() {
  return cl.snapshots[Client::RingSlot<Net::kPacketBackup>(cl.snap.messageNum)];
}

// An entity of the number at x, with a model of its own.
inline entityState_t EntityAt(int number, float x) {
  entityState_t entity{};
  entity.number = number;
  entity.origin[0] = x;
  entity.modelindex = number % 7;
  return entity;
}

inline void WriteConfigstring(msg_t* message, int index, const std::string& text) {
  MSG_WriteByte(message, svc_configstring);
  MSG_WriteShort(message, index);
  MSG_WriteBigString(message, text.c_str());
}

// A gamestate whose system information names the server id and packages.
inline void WriteGamestate(msg_t* message, int32_t commandSequence, const std::string& systemInfo,
                           int32_t clientNum, const std::vector<entityState_t>& baselines = {}) {
  MSG_WriteByte(message, svc_gamestate);
  MSG_WriteLong(message, commandSequence);
  WriteConfigstring(message, 0, "\\mapname\\local\\sv_hostname\\test");
  WriteConfigstring(message, 1, systemInfo);
  const entityState_t nothing{};
  for (const entityState_t& baseline : baselines) {
    MSG_WriteByte(message, svc_baseline);
    MSG_WriteDeltaEntity(message, &nothing, &baseline, true);
  }
  MSG_WriteByte(message, svc_EOF);
  MSG_WriteLong(message, clientNum);
}

inline void WriteServerCommand(msg_t* message, int32_t number, const std::string& text) {
  MSG_WriteByte(message, svc_serverCommand);
  MSG_WriteLong(message, number);
  MSG_WriteString(message, text.c_str());
}

// A snapshot against the reference given (or none), with the entities as they now are, ascending.
struct SnapshotContents {
  int32_t serverTime = 0;
  int delta = 0;  // messages back; 0 for a full snapshot
  int flags = 0;
  playerState_t ps{};
  std::vector<entityState_t> entities;
};

inline void WriteSnapshot(msg_t* message, const SnapshotContents& snapshot,
                          const SnapshotContents* reference) {
  MSG_WriteByte(message, svc_snapshot);
  MSG_WriteLong(message, snapshot.serverTime);
  MSG_WriteByte(message, snapshot.delta);
  MSG_WriteByte(message, snapshot.flags);
  MSG_WriteByte(message, 1);
  MSG_WriteByte(message, 0);
  MSG_WriteDeltaPlayerstate(message, reference != nullptr ? &reference->ps : nullptr, &snapshot.ps);
  MSG_WriteShort(message, int(snapshot.entities.size()));
  std::size_t old = 0;
  const std::size_t oldCount = reference != nullptr ? reference->entities.size() : 0;
  for (const entityState_t& entity : snapshot.entities) {
    for (; old < oldCount && reference->entities[old].number < entity.number; ++old) {
      MSG_WriteDeltaEntity(message, &reference->entities[old], nullptr, true);
    }
    if (old < oldCount && reference->entities[old].number == entity.number) {
      MSG_WriteDeltaEntity(message, &reference->entities[old++], &entity, false);
    } else {
      MSG_WriteDeltaEntity(message, &cl.entityBaselines[entity.number], &entity, true);
    }
  }
  for (; old < oldCount; ++old)
    MSG_WriteDeltaEntity(message, &reference->entities[old], nullptr, true);
  MSG_WriteBits(message, Net::kRemovedEntityNumber, Net::kEntityNumberBits);
}

}  // namespace ClientTest
