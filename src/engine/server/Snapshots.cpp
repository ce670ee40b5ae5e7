/*
 * Builds one message per call for a client and decides when its next one is due.
 * SV_SendClientSnapshot fills the frame slot picked by the outgoing sequence, codes it against an
 * acknowledged older frame, adds commands and download blocks, and hands the message to
 * SV_SendMessageToClient. Frames do not hold entities themselves: they index a ring of references
 * in svs that all clients share, so an old frame is usable only until the ring overwrites its
 * part. The scope counter lets many snapshots share one reading of the game.
 * SV_ClearSnapshotEntities has to size the ring before a frame is stored.
 */
#include "engine/server/Snapshots.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/NetAddress.h"
#include "engine/network/Netchan.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Downloads.h"
#include "engine/server/GameVM.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/ServerState.h"
#include "engine/server/snapshot/EntityDeltas.h"

namespace {

// Works as a modulo only while kPacketBackup is a power of two: were it 32, message 35 would use
// slot 35 & 31 = 3.
constexpr int kPacketMask = kPacketBackup - 1;
// Older acknowledged messages than this are not delta sources: the client keeps fewer.
constexpr int kMaxDeltaAge = kPacketBackup - 4;
// Kept just under the largest int32_t, so that the running count of stored entities stops with an
// error before it can overflow.
constexpr int kSnapshotEntitiesWrap = 0x7FFFFFFE;
// Snapshot flags.
constexpr int kSnapFlagRateDelayed = 1;
constexpr int kSnapFlagNotActive = 2;
// Every message counts a packet header and at most one datagram of payload against the rate.
constexpr int kRatePacketHeader = 48;
constexpr int kRateMaxPayload = 1500;
// The lowest limit "sv_maxRate" accepts, and the rate a client without one is paced at.
constexpr int kMinRate = 1000;
// A client that is not in the game is sent no more than one message in this time.
constexpr int kNotActiveMsec = 1000;

struct SnapshotCvars {
  cvar_t* maxRate = Cvar_Get("sv_maxRate", "0", Cvar::SERVERINFO);
  cvar_t* dlMaxRate = Cvar_Get("sv_dl_maxRate", "42000", 0);
  cvar_t* lanForceRate = Cvar_Get("sv_lanForceRate", "1", 0);
  cvar_t* padPackets = Cvar_Get("sv_padPackets", "0", 0);
};

// The cvars are registered on the first call. The struct keeps pointers, so a later change of a
// value is seen without asking again.
const SnapshotCvars& Cvars() {
  static const SnapshotCvars cvars;
  return cvars;
}

// Messages are built here one at a time, on the main thread.
uint8_t messageBuffer[Net::kMaxMessageLength];

// A slot is reused kPacketBackup messages later, so its contents describe the current message only
// once they are filled in.
clientSnapshot_t& CurrentFrame(client_t& client) {
  return client.frames[client.netchan.outgoingSequence & kPacketMask];
}

// One reading of the game serves every snapshot built while a SnapshotFrameScope is open.
CodedEntityDeltas codedDeltas;
int openScopes = 0;

// The stored states, the shared views and the coded deltas are renewed together, so that none is
// combined with data from an earlier reading.
void BeginReading() {
  svs.snapshotStates.BeginReading();
  SV_BeginSharedViews();
  codedDeltas.BeginReading();
}

int32_t PlayerStateInt(const playerState_t& ps, int offset) {
  int32_t value;
  std::memcpy(&value, ps.bytes + offset, sizeof(value));
  return value;
}

// Appends the references to the shared ring. The frame's num_entities must be 0 on entry, since it
// is counted up here.
void StoreEntities(clientSnapshot_t& frame, const snapshotEntityRef_t* refs, int count) {
  std::vector<snapshotEntityRef_t>& ring = svs.snapshotStates.Ring();
  if (svs.numSnapshotEntities <= 0 || ring.size() != std::size_t(svs.numSnapshotEntities)) {
    Sys::Error("snapshot entities used before the server started");
  }
  // This is the running count, not a ring index; DeltaSource needs it to tell whether the entries
  // were overwritten since. With a ring of 1000 and a count of 2998, three entities go to indexes
  // 998, 999 and 0.
  frame.first_entity = svs.nextSnapshotEntities;
  std::size_t index = std::size_t(svs.nextSnapshotEntities % svs.numSnapshotEntities);
  for (int i = 0; i < count; ++i) {
    ring[index] = refs[i];
    if (++index == ring.size()) index = 0;
    if (++svs.nextSnapshotEntities >= kSnapshotEntitiesWrap) {
      Sys::Error("svs.nextSnapshotEntities wrapped");
    }
    frame.num_entities++;
  }
}

// What the client sees from its eye (or its entity's second origin), into the frame.
void BuildFrame(client_t& client, clientSnapshot_t& frame) {
  // The module's record may be shorter or longer than the engine's buffer. Only the common part is
  // copied and the rest is zeroed, so nothing left from the slot's earlier use is sent.
  const int psSize = std::min(sv.gameClientSize, Net::kMaxPlayerStateSize);
  std::memcpy(frame.ps.bytes, SV_GameClientNum(SV_ClientNumber(client)), std::size_t(psSize));
  std::memset(frame.ps.bytes + psSize, 0, sizeof(frame.ps.bytes) - std::size_t(psSize));

  // The number comes from the game's data and indexes svEntities below, hence the range check.
  // Marking that entity with the current counter makes it count as already added.
  int32_t viewer = PlayerStateInt(frame.ps, kPlayerStateClientNumOffset);
  if (viewer < 0 || viewer >= Net::kMaxEntities) Sys::Drop("SV_SvEntityForGentity: bad gEnt");
  // The player state carries the client's own entity.
  sv.svEntities[std::size_t(viewer)].snapshotCounter = sv.snapshotCounter;

  float origin[3];
  if (SV_ReadShared(client.gentity->sendFlags) & ENT_VIEW_ORIGIN2) {
    for (int i = 0; i < 3; ++i) origin[i] = SV_ReadShared(client.gentity->s.origin2[i]);
  } else {
    std::memcpy(origin, frame.ps.bytes + kPlayerStateOriginOffset, sizeof(origin));
  }
  // The view height is added to either origin, so a view from origin2 is raised as well.
  origin[2] += float(PlayerStateInt(frame.ps, kPlayerStateViewheightOffset));

  static snapshotEntityRef_t refs[kMaxSnapshotEntityNumbers];
  int count = SV_TakeEntitiesVisibleFromPoint(origin, frame, refs);
  // The client wants a set bit for every area it does not see.
  for (uint8_t& byte : frame.areabits) byte = uint8_t(~byte);
  // refs is static and overwritten by the next client's call; the ring keeps the copy that later
  // messages delta from.
  StoreEntities(frame, refs, count);
}

// The acknowledged frame to delta from, or null for a full snapshot.
const clientSnapshot_t* DeltaSource(const client_t& client) {
  if (client.deltaMessage <= 0 || client.state != CS_ACTIVE) return nullptr;
  // Example: with message 120 going out and 117 acknowledged, the age is 3 and frame 117 is the
  // source, provided its entities are still in the ring.
  if (client.netchan.outgoingSequence - client.deltaMessage > kMaxDeltaAge) {
    Log::Debug("%s^*: Delta request from out of date packet.", client.name);
    return nullptr;
  }
  const clientSnapshot_t& old = client.frames[client.deltaMessage & kPacketMask];
  // Entries at or below this count have been overwritten by newer snapshots, or are the next to
  // be, so the frame's references can no longer be relied on.
  if (old.first_entity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
    Log::Debug("%s^*: Delta request from out of date entities.", client.name);
    return nullptr;
  }
  return &old;
}

// Both lists ascend; each number is a change, an addition from its baseline or a removal. Equal
// references are equal states, which write nothing.
void WriteEntityDeltas(msg_t* message, const clientSnapshot_t* from, const clientSnapshot_t& to) {
  const SnapshotEntityStates& states = svs.snapshotStates;
  const std::vector<snapshotEntityRef_t>& ring = states.Ring();
  const std::size_t ringSize = ring.size();
  const int oldCount = from != nullptr ? from->num_entities : 0;
  // Both frames store running counts; the remainder turns them into ring positions, which then
  // advance separately from the list indexes.
  std::size_t oldAt =
      from != nullptr ? std::size_t(from->first_entity % svs.numSnapshotEntities) : 0;
  std::size_t newAt = std::size_t(to.first_entity % svs.numSnapshotEntities);
  int oldIndex = 0;
  int newIndex = 0;
  // Merges the two lists. Old {3, 5, 9} and new {3, 7, 9} give a delta for 3 if its reference
  // changed, a removal of 5, an addition of 7 and a possible delta for 9. Without a source frame
  // the old list is empty and every entity is an addition.
  while (oldIndex < oldCount || newIndex < to.num_entities) {
    snapshotEntityRef_t oldRef = oldIndex < oldCount ? ring[oldAt] : 0;
    snapshotEntityRef_t newRef = newIndex < to.num_entities ? ring[newAt] : 0;
    // A used-up list reports kMaxEntities, which is above the real numbers, so the rest of the
    // other list is written as additions or removals.
    int oldNum = oldIndex < oldCount ? SnapshotEntityStates::Number(oldRef) : Net::kMaxEntities;
    int newNum =
        newIndex < to.num_entities ? SnapshotEntityStates::Number(newRef) : Net::kMaxEntities;
    bool advanceOld = false;
    bool advanceNew = false;
    if (newNum == oldNum) {
      if (oldRef != newRef) {
        codedDeltas.Write(message, newNum, states.State(oldRef),
                          SnapshotEntityStates::StateIndex(oldRef), states.State(newRef),
                          SnapshotEntityStates::StateIndex(newRef), false);
      }
      advanceOld = advanceNew = true;
    } else if (newNum < oldNum) {
      codedDeltas.Write(message, newNum, sv.svEntities[std::size_t(newNum)].baseline,
                        CodedEntityDeltas::kBaseline, states.State(newRef),
                        SnapshotEntityStates::StateIndex(newRef), true);
      advanceNew = true;
    } else {
      MSG_WriteDeltaEntity(message, &states.State(oldRef), nullptr, true);
      advanceOld = true;
    }
    // The ring position moves only while another entry follows, and returns to 0 at the end of the
    // ring.
    if (advanceOld && ++oldIndex < oldCount && ++oldAt == ringSize) oldAt = 0;
    if (advanceNew && ++newIndex < to.num_entities && ++newAt == ringSize) newAt = 0;
  }
  // Ends the entity list; no count of the deltas is sent.
  MSG_WriteBits(message, Net::kRemovedEntityNumber, Net::kEntityNumberBits);
}

void WriteSnapshot(const client_t& client, const clientSnapshot_t& frame, msg_t* message) {
  const clientSnapshot_t* from = DeltaSource(client);
  // Sent as a distance back from this message, where 0 means that the snapshot is complete in
  // itself.
  int lastframe = from != nullptr ? client.netchan.outgoingSequence - client.deltaMessage : 0;

  MSG_WriteByte(message, svc_snapshot);
  MSG_WriteLong(message, sv.time);
  MSG_WriteByte(message, lastframe);
  int flags = svs.snapFlagServerBit;
  // Set by ScheduleNextMessage after the previous message, so the client learns of a delay one
  // message later.
  if (client.rateDelayed) flags |= kSnapFlagRateDelayed;
  if (client.state != CS_ACTIVE) flags |= kSnapFlagNotActive;
  MSG_WriteByte(message, flags);
  MSG_WriteByte(message, frame.areabytes);
  MSG_WriteData(message, frame.areabits, frame.areabytes);
  MSG_WriteDeltaPlayerstate(message, from != nullptr ? &from->ps : nullptr, &frame.ps);
  MSG_WriteShort(message, frame.num_entities);
  WriteEntityDeltas(message, from, frame);

  // Each byte takes at least a bit, so more than this cannot fit anyway.
  int padding = std::clamp(Cvars().padPackets->integer, 0, Net::kMaxMessageLength * 8);
  for (int i = 0; i < padding; ++i) MSG_WriteByte(message, svc_nop);
}

// Copies the message, because messageBuffer is reused for the next client.
void QueueMessage(client_t& client, const msg_t& message) {
  if (message.cursize > Net::kMaxMessageLength) {
    Sys::Drop("MSG_Copy: can't copy %d into a smaller %d msg_t buffer", message.cursize,
              Net::kMaxMessageLength);
  }
  std::unique_ptr<queuedMessage> record(new (std::nothrow) queuedMessage);
  if (!record) Sys::Error("Z_Malloc: Out of memory");
  record->length = message.cursize;
  std::memcpy(record->data, message.data, std::size_t(message.cursize));
  // queueTail only points into the chain that queueHead owns, so the address is taken before the
  // record is moved.
  queuedMessage* tail = record.get();
  if (client.queueTail != nullptr) {
    client.queueTail->next = std::move(record);
  } else {
    client.queueHead = std::move(record);
  }
  client.queueTail = tail;
}

// Runs after each message, sent or queued. Loopback and, if sv_lanForceRate is set, LAN clients
// get a time already past, so they are due at once.
void ScheduleNextMessage(client_t& client, int messageSize) {
  const netadr_t& address = client.netchan.remoteAddress;
  if (address.type == NA_LOOPBACK ||
      (Cvars().lanForceRate->integer != 0 && Sys_IsLANAddress(address))) {
    client.nextSnapshotTime = svs.time - 1;
    return;
  }
  bool downloading = client.downloadName[0] != '\0';
  int msec = SV_RateMsec(downloading, client.rate, messageSize);
  // A download is paced by the rate alone; the snapshot interval and the pause for inactive
  // clients do not apply.
  if (downloading) {
    client.rateDelayed = true;
    client.nextSnapshotTime = svs.time + msec;
    return;
  }
  // The slower of the two limits wins. With snapshotMsec 50 and a message taking 57 ms, the next
  // is due in 57 ms and counts as delayed.
  if (msec < client.snapshotMsec) {
    client.nextSnapshotTime = svs.time + client.snapshotMsec;
    client.rateDelayed = false;
  } else {
    client.nextSnapshotTime = svs.time + msec;
    client.rateDelayed = true;
  }
  if (client.state != CS_ACTIVE) {
    client.nextSnapshotTime = std::max(client.nextSnapshotTime, svs.time + kNotActiveMsec);
  }
}

}  // namespace

int SV_RateMsec(bool downloading, int rate, int size) {
  const SnapshotCvars& cvars = Cvars();
  if (cvars.maxRate->integer != 0 && cvars.maxRate->integer < kMinRate) {
    Cvar_Set("sv_MaxRate", "1000");
  }
  int limit = downloading ? cvars.dlMaxRate->integer : cvars.maxRate->integer;
  if (limit != 0 && limit < rate) rate = limit;
  // A slot whose userinfo never set a rate, or a negative limit, must not divide by zero.
  if (rate < 1) rate = kMinRate;
  // Example: 1400 bytes at rate 25000 take (1400000 + 48000) / 25000 = 57 ms. A message of 5000
  // bytes is counted as 1500 and takes 61 ms.
  return (std::min(size, kRateMaxPayload) * 1000 + kRatePacketHeader * 1000) / rate;
}

void SV_SendMessageToClient(msg_t* message, client_t& client) {
  // The slot follows from the outgoing sequence, so it is looked up and filled before the
  // transmit.
  clientSnapshot_t& frame = CurrentFrame(client);
  frame.messageSize = message->cursize;
  frame.messageSent = svs.time;
  frame.messageAcked = -1;

  MSG_WriteByte(message, svc_EOF);
  // A new message must not overtake the fragments still waiting. It joins the queue and one more
  // pending fragment goes out instead.
  if (client.netchan.unsentFragments) {
    QueueMessage(client, *message);
    Netchan_TransmitNextFragment(&client.netchan);
  } else {
    Netchan_Transmit(&client.netchan, message->cursize, message->data);
  }
  ScheduleNextMessage(client, message->cursize);
}

void SV_TransmitQueuedMessages(client_t& client) {
  while (client.queueHead && !client.netchan.unsentFragments) {
    std::unique_ptr<queuedMessage> record = std::move(client.queueHead);
    client.queueHead = std::move(record->next);
    // The record that queueTail named is about to be freed; left in place, the pointer would make
    // QueueMessage append to freed memory.
    if (!client.queueHead) client.queueTail = nullptr;
    Netchan_Transmit(&client.netchan, record->length, record->data);
  }
}

SnapshotFrameScope::SnapshotFrameScope() {
  // Only the outermost scope starts a reading; nested ones, such as that of SV_SendClientSnapshot,
  // join it.
  if (openScopes++ == 0) BeginReading();
}

SnapshotFrameScope::~SnapshotFrameScope() {
  if (--openScopes == 0) codedDeltas.CountFieldUses();
}

void SV_ClearSnapshotEntities() {
  svs.snapshotStates.Reset(svs.numSnapshotEntities);
  svs.nextSnapshotEntities = 0;
}

void SV_SendClientSnapshot(client_t& client) {
  // Alone, this snapshot is a reading of its own; in the server frame's sending, one of many.
  SnapshotFrameScope scope;
  const bool withFrame = client.state == CS_ACTIVE || client.state == CS_ZOMBIE;
  clientSnapshot_t& frame = CurrentFrame(client);
  if (withFrame) {
    // A new counter value makes the marks of earlier snapshots stale, so no entity has to be
    // unmarked.
    sv.snapshotCounter++;
    std::memset(frame.areabits, 0, sizeof(frame.areabits));
    frame.num_entities = 0;
    // A zombie, or a client without an entity, still gets a snapshot, but with an empty entity
    // list.
    if (client.gentity != nullptr && client.state != CS_ZOMBIE) BuildFrame(client, frame);
    // A bot's frame is built and stored, but no message is written for it.
    if (SV_IsActiveBot(client)) return;
  }

  msg_t message;
  MSG_Init(&message, messageBuffer, sizeof(messageBuffer));
  MSG_WriteLong(&message, client.lastClientCommand);
  SV_UpdateServerCommandsToClient(client, &message);
  if (withFrame) WriteSnapshot(client, frame, &message);
  // Taken before the download step and the overflow check, so that a drop in either is noticed
  // below.
  const clientState_t stateBefore = client.state;
  SV_WriteDownloadToClient(client, &message);

  if (message.overflowed) {
    Log::Warn("msg overflowed for %s", client.name);
    SV_DropClientUnlessZombie(client, "Msg overflowed");
  }
  // A dropped client's goodbye runs the game, which may change what the others see.
  if (client.state != stateBefore) BeginReading();
  if (message.overflowed) return;
  SV_SendMessageToClient(&message, client);
  svs.stats.bytesThisFrame += message.cursize;
  // uncompsize counts bits, bytesThisFrame bytes; the division gives both the same unit.
  svs.stats.uncompressedThisFrame += message.uncompsize / 8;
}
