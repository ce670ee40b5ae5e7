/*
 * Builds a client's message from its slot and the game's records. Message picks a frame by the
 * outgoing sequence; BuildFrame copies the player state, walks what the view point sees and stores
 * those states in the ring; WriteSnapshot codes them against the frame that deltaMessage names.
 * Entities already taken carry the current sv.snapshotCounter, so the counter must rise before
 * each frame is built. Frames refer to the ring by a running count, and one that falls too far
 * behind next_ is no longer used for deltas.
 */
#include "engine/server/tests/ReferenceSnapshotWriter.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/server/GameVM.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/snapshot/VisibilityTests.h"

namespace SnapshotTest {
namespace {

constexpr int kPacketMask = kPacketBackup - 1;
// A frame's slot is reused after kPacketBackup messages; delta sources stop 4 short of that.
constexpr int kMaxDeltaAge = kPacketBackup - 4;
constexpr int kSnapFlagRateDelayed = 1;
constexpr int kSnapFlagNotActive = 2;

// Views through portals seen through portals stop here; a chain the module builds cannot exhaust
// the stack.
constexpr int kMaxPortalDepth = 8;

// The tests of a single entity (send flags, send radius, clusters, portal reach) are the server's
// own.
using SnapshotVisibility::ClustersVisible;
using SnapshotVisibility::FixNumber;
using SnapshotVisibility::InPVS;
using SnapshotVisibility::PortalInReach;
using SnapshotVisibility::ReadVector;
using SnapshotVisibility::SendFlagsAllow;
using SnapshotVisibility::WithinSendRadius;

// The references lead into the frame and list being built, so nested portal views add to the same
// output.
struct ViewContext {
  int32_t& areabytes;
  uint8_t* areabits;
  int& count;
  int* numbers;
  int viewer;           // the viewing client's number, as its player state gives it
  vec3_t viewerOrigin;  // its entity's origin, read once per snapshot
};

// Raising sv.snapshotCounter unmarks every entity at once, with no clearing pass.
bool Marked(int num) {
  return sv.svEntities[std::size_t(num)].snapshotCounter == sv.snapshotCounter;
}

// The mark is set even when the list is full: an entity that finds no room is dropped and not
// tried again in this frame.
void AddEntity(ViewContext& view, int num) {
  sv.svEntities[std::size_t(num)].snapshotCounter = sv.snapshotCounter;
  if (view.count >= kMaxSnapshotEntityNumbers) return;
  view.numbers[view.count++] = num;
}

// The master's number comes from the module's record, so its range is checked before it indexes
// anything. The master comes in on its dummy's visibility, with no cluster test of its own.
void AddMaster(ViewContext& view, const sgameEntity_t& dummy) {
  int master = SV_ReadShared(dummy.s.otherEntityNum);
  if (master < 0 || master >= sv.num_entities || Marked(master)) return;
  if (SV_ReadShared(SV_GentityNum(master)->linked) == 0) return;
  AddEntity(view, master);
}

// The link runs the other way here: the entities name the dummy, so finding them takes a scan of
// all entities.
void AddEntitiesNamingMaster(ViewContext& view, int dummy) {
  for (int num = 0; num < sv.num_entities; ++num) {
    if (num == dummy) continue;
    sgameEntity_t& ent = *SV_GentityNum(num);
    if (SV_ReadShared(ent.linked) == 0) continue;
    if (SV_ReadShared(ent.sendFlags) & ENT_SEND_NEVER) continue;
    if (Marked(num)) continue;
    FixNumber(ent, num, "FIXING vis dummy multiple ment->S.NUMBER!!!");
    if (SV_ReadShared(ent.s.otherEntityNum) == dummy) AddEntity(view, num);
  }
}

void AddVisibleFromPoint(ViewContext& view, const vec3_t origin, int depth) {
  int leaf = CM_PointLeafnum(origin);
  int area = CM_LeafArea(leaf);
  int cluster = CM_LeafCluster(leaf);
  view.areabytes = CM_WriteAreaBits(view.areabits, area);
  const uint8_t* pvs = CM_ClusterPVS(cluster);
  const bool novis = sv_novis.Get();

  // Only at depth 0: this branch has no kMaxPortalDepth check, so at every depth it would call
  // itself without end. What it adds is marked, and the loop below skips it.
  if (depth == 0) {
    const sgameEntity_t& self = *SV_GentityNum(view.viewer);
    if (SV_ReadShared(self.sendFlags) & ENT_SELF_PORTAL) {
      vec3_t portalView;
      ReadVector(self.s.origin2, portalView);
      AddVisibleFromPoint(view, portalView, depth + 1);
    }
  }

  for (int num = 0; num < sv.num_entities; ++num) {
    sgameEntity_t& ent = *SV_GentityNum(num);
    if (SV_ReadShared(ent.linked) == 0) continue;
    FixNumber(ent, num, "FIXING ENT->S.NUMBER!!!");
    int flags = SV_ReadShared(ent.sendFlags);
    if (!SendFlagsAllow(ent, flags, view.viewer)) continue;
    if (Marked(num)) continue;

    // An entity outside its send radius is not rejected but goes on to the cluster tests. One
    // taken here is sent as itself: a dummy is not followed to its master, and a portal opens no
    // view.
    if (novis || (flags & ENT_SEND_ALWAYS) ||
        ((flags & ENT_SEND_IN_RADIUS) && WithinSendRadius(ent, view.viewerOrigin))) {
      AddEntity(view, num);
      continue;
    }
    // The origin's cluster alone decides for these entities; areas are not consulted.
    if (flags & ENT_ORIGIN_CLUSTER) {
      if (InPVS(pvs, SV_ReadShared(ent.originCluster))) AddEntity(view, num);
      continue;
    }
    if (!CM_AreasConnected(area, SV_ReadShared(ent.areaNum)) &&
        !CM_AreasConnected(area, SV_ReadShared(ent.areaNum2))) {
      continue;
    }
    if (!ClustersVisible(ent, pvs)) continue;

    // A visible dummy only stands for others and is not added itself.
    if (flags & ENT_VISDUMMY) {
      AddMaster(view, ent);
      continue;
    }
    if (flags & ENT_VISDUMMY_MULTIPLE) {
      AddEntitiesNamingMaster(view, num);
      continue;
    }
    // The portal is marked before its view is walked, so that view cannot enter the same portal
    // again.
    AddEntity(view, num);
    if ((flags & ENT_PORTAL) && depth < kMaxPortalDepth && PortalInReach(ent, origin)) {
      vec3_t portalView;
      ReadVector(ent.s.origin2, portalView);
      AddVisibleFromPoint(view, portalView, depth + 1);
    }
  }
}

int32_t PlayerStateInt(const playerState_t& ps, int offset) {
  int32_t value;
  std::memcpy(&value, ps.bytes + offset, sizeof(value));
  return value;
}

}  // namespace

ReferenceSnapshotWriter::ReferenceSnapshotWriter()
    : ring_(std::size_t(svs.numSnapshotEntities)), next_(svs.nextSnapshotEntities) {}

// The index is a running count: in a ring of 100 entries, index 250 is entry 50.
const entityState_t& ReferenceSnapshotWriter::Stored(int index) const {
  return ring_[std::size_t(index % svs.numSnapshotEntities)];
}

void ReferenceSnapshotWriter::StoreEntities(Frame& frame, const Numbers& numbers) {
  frame.first_entity = next_;
  for (int i = 0; i < numbers.count; ++i) {
    int num = numbers.numbers[i];
    entityState_t& stored = ring_[std::size_t(next_ % svs.numSnapshotEntities)];
    std::memcpy(&stored, &SV_GentityNum(num)->s, sizeof(stored));
    // The number is set from our own index after the copy, whatever the record claimed, because
    // the merge in WriteEntityDeltas relies on ascending numbers.
    stored.number = num;
    ++next_;
    frame.num_entities++;
  }
}

void ReferenceSnapshotWriter::BuildFrame(const client_t& client, Frame& frame) {
  const int psSize = std::min(sv.gameClientSize, Net::kMaxPlayerStateSize);
  std::memcpy(frame.ps.bytes, SV_GameClientNum(SV_ClientNumber(client)), std::size_t(psSize));
  // The slot still holds an older frame's bytes; clearing the tail keeps them out of the player
  // state delta.
  std::memset(frame.ps.bytes + psSize, 0, sizeof(frame.ps.bytes) - std::size_t(psSize));

  int32_t viewer = PlayerStateInt(frame.ps, kPlayerStateClientNumOffset);
  if (viewer < 0 || viewer >= Net::kMaxEntities) Sys::Drop("SV_SvEntityForGentity: bad gEnt");
  // Marking the viewer first keeps its own entity out of the list, even when a dummy or a portal
  // view leads to it.
  sv.svEntities[std::size_t(viewer)].snapshotCounter = sv.snapshotCounter;

  float origin[3];
  if (SV_ReadShared(client.gentity->sendFlags) & ENT_VIEW_ORIGIN2) {
    for (int i = 0; i < 3; ++i) origin[i] = SV_ReadShared(client.gentity->s.origin2[i]);
  } else {
    std::memcpy(origin, frame.ps.bytes + kPlayerStateOriginOffset, sizeof(origin));
  }
  origin[2] += float(PlayerStateInt(frame.ps, kPlayerStateViewheightOffset));

  static Numbers numbers;
  numbers.count = 0;
  if (sv.state != SS_DEAD) {
    ViewContext view{frame.areabytes, frame.areabits, numbers.count, numbers.numbers, viewer, {}};
    ReadVector(SV_GentityNum(viewer)->s.origin, view.viewerOrigin);
    AddVisibleFromPoint(view, origin, 0);
  }
  // Masters and portal views add numbers out of order, while the delta merge needs them ascending.
  // A duplicate would mean that the marks failed.
  std::sort(numbers.numbers, numbers.numbers + numbers.count);
  if (std::adjacent_find(numbers.numbers, numbers.numbers + numbers.count) !=
      numbers.numbers + numbers.count) {
    Sys::Drop("SV_QsortEntityNumbers: duplicated entity");
  }
  // Inverted only after the whole walk, since nested views write into the same bits.
  for (uint8_t& byte : frame.areabits) byte = uint8_t(~byte);
  StoreEntities(frame, numbers);
}

const ReferenceSnapshotWriter::Frame* ReferenceSnapshotWriter::DeltaSource(
    const client_t& client) const {
  if (client.deltaMessage <= 0 || client.state != CS_ACTIVE) return nullptr;
  if (client.netchan.outgoingSequence - client.deltaMessage > kMaxDeltaAge) return nullptr;
  auto it = frames_.find(SV_ClientNumber(client));
  if (it == frames_.end()) return nullptr;
  const Frame& old = it->second[std::size_t(client.deltaMessage & kPacketMask)];
  // With next_ at 1000 and a ring of 400, a frame must start at 601 or later; the entries of older
  // ones are overwritten or about to be.
  if (old.first_entity <= next_ - svs.numSnapshotEntities) return nullptr;
  return &old;
}

// Merges two ascending lists. Old 3, 7 and new 3, 5 give a delta for 3, entity 5 coded from its
// baseline, and a removal of 7. A list that has run out counts as kMaxEntities, above every real
// number, so the other one drains.
void ReferenceSnapshotWriter::WriteEntityDeltas(msg_t* message, const Frame* from,
                                                const Frame& to) {
  const int oldCount = from != nullptr ? from->num_entities : 0;
  int oldIndex = 0;
  int newIndex = 0;
  while (oldIndex < oldCount || newIndex < to.num_entities) {
    const entityState_t* oldEnt =
        oldIndex < oldCount ? &Stored(from->first_entity + oldIndex) : nullptr;
    const entityState_t* newEnt =
        newIndex < to.num_entities ? &Stored(to.first_entity + newIndex) : nullptr;
    int newNum = newEnt != nullptr ? newEnt->number : Net::kMaxEntities;
    int oldNum = oldEnt != nullptr ? oldEnt->number : Net::kMaxEntities;
    if (newNum == oldNum) {
      MSG_WriteDeltaEntity(message, oldEnt, newEnt, false);
      ++oldIndex;
      ++newIndex;
    } else if (newNum < oldNum) {
      MSG_WriteDeltaEntity(message, &sv.svEntities[std::size_t(newNum)].baseline, newEnt, true);
      ++newIndex;
    } else {
      MSG_WriteDeltaEntity(message, oldEnt, nullptr, true);
      ++oldIndex;
    }
  }
  MSG_WriteBits(message, Net::kRemovedEntityNumber, Net::kEntityNumberBits);
}

void ReferenceSnapshotWriter::WriteSnapshot(const client_t& client, const Frame& frame,
                                            msg_t* message) {
  const Frame* from = DeltaSource(client);
  // The distance back to the source: sequence 120 with deltaMessage 117 gives 3. Zero means that
  // the snapshot is coded without a source.
  int lastframe = from != nullptr ? client.netchan.outgoingSequence - client.deltaMessage : 0;
  MSG_WriteByte(message, svc_snapshot);
  MSG_WriteLong(message, sv.time);
  MSG_WriteByte(message, lastframe);
  int flags = svs.snapFlagServerBit;
  if (client.rateDelayed) flags |= kSnapFlagRateDelayed;
  if (client.state != CS_ACTIVE) flags |= kSnapFlagNotActive;
  MSG_WriteByte(message, flags);
  MSG_WriteByte(message, frame.areabytes);
  MSG_WriteData(message, frame.areabits, frame.areabytes);
  MSG_WriteDeltaPlayerstate(message, from != nullptr ? &from->ps : nullptr, &frame.ps);
  MSG_WriteShort(message, frame.num_entities);
  WriteEntityDeltas(message, from, frame);
  // The clamp bounds the loop, not the message: padding past the buffer's end sets overflowed, and
  // Message then returns nothing.
  int padding = std::clamp(int(Cvar_VariableValue("sv_padPackets")), 0, Net::kMaxMessageLength * 8);
  for (int i = 0; i < padding; ++i) MSG_WriteByte(message, svc_nop);
}

std::optional<std::vector<uint8_t>> ReferenceSnapshotWriter::Message(const client_t& client) {
  const bool withFrame = client.state == CS_ACTIVE || client.state == CS_ZOMBIE;
  std::vector<Frame>& frames = frames_[SV_ClientNumber(client)];
  frames.resize(kPacketBackup);
  Frame& frame = frames[std::size_t(client.netchan.outgoingSequence & kPacketMask)];
  if (withFrame) {
    sv.snapshotCounter++;
    std::memset(frame.areabits, 0, sizeof(frame.areabits));
    frame.num_entities = 0;
    // A zombie or a client without an entity skips this and gets a snapshot with no entities.
    if (client.gentity != nullptr && client.state != CS_ZOMBIE) BuildFrame(client, frame);
    // The bot leaves only after its frame is built, so its entities still advance next_.
    if (SV_IsActiveBot(client)) return std::nullopt;
  }

  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  MSG_WriteLong(&message, client.lastClientCommand);
  // Commands not yet acknowledged go out again in each message: with 4 acknowledged and 6 the
  // latest, 5 and 6 are written.
  for (int i = client.reliableAcknowledge + 1; i <= client.reliableSequence; ++i) {
    MSG_WriteByte(&message, svc_serverCommand);
    MSG_WriteLong(&message, i);
    MSG_WriteString(&message, client.reliableCommands[i & (kMaxReliableCommands - 1)]);
  }
  if (withFrame) WriteSnapshot(client, frame, &message);
  // By now the frame is recorded and next_ has moved on, even though no message results.
  if (message.overflowed) return std::nullopt;
  MSG_WriteByte(&message, svc_EOF);
  return std::vector<uint8_t>(buffer, buffer + message.cursize);
}

}  // namespace SnapshotTest
