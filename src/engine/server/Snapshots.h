// Each due client's next message: reliable commands, a delta-coded snapshot of what it can see,
// download blocks; and the rate that decides when the next one may go. Main thread only.
#pragma once

#include <cstdint>

#include "engine/server/snapshot/EntityStates.h"

struct client_t;
struct clientSnapshot_t;
struct msg_t;

// Entity numbers one snapshot may hold; further visible entities are left out.
constexpr int kMaxSnapshotEntityNumbers = 2048;

// Send flags of an entity record (`sgameEntity_t::sendFlags`).
enum entitySendFlags_e : int32_t {
  ENT_SEND_NEVER = 0x1,
  ENT_SEND_CLIENTMASK = 0x2,
  ENT_VISDUMMY = 0x4,  // when visible, its master (otherEntityNum) goes instead
  ENT_SEND_ALWAYS = 0x20,
  ENT_PORTAL = 0x40,              // what its origin2 sees is visible too
  ENT_VISDUMMY_MULTIPLE = 0x400,  // when visible, every entity naming it as master goes instead
  ENT_SEND_SINGLECLIENT = 0x800,
  ENT_SEND_NOTSINGLECLIENT = 0x2000,
  ENT_ORIGIN_CLUSTER = 0x4000,  // visible exactly when originCluster is in the viewer's PVS
  ENT_SELF_PORTAL = 0x8000,     // on a client's own entity: its origin2 sees for it too
  ENT_VIEW_ORIGIN2 = 0x10000,   // on a client's own entity: the view is from its origin2
  ENT_SEND_IN_RADIUS = 0x40000,
};

// Byte positions of what the engine reads in the module's player state.
constexpr int kPlayerStateOriginOffset = 0;
constexpr int kPlayerStateViewheightOffset = 80;
constexpr int kPlayerStateClientNumOffset = 84;

// The module may rewrite its shared records at any moment: every field it supplies is read once
// through this into a local, and only the local is tested and used.
template <typename T>
T SV_ReadShared(const T& field) {
  return *static_cast<const volatile T*>(&field);
}

// Builds and sends the client's next message.
void SV_SendClientSnapshot(client_t& client);
// While one is open, the snapshots built share one reading of the game: each entity's state is
// taken once, what does not depend on the viewer is worked out once per view point, and each
// entity delta is coded once per base and copied into every message that needs it. Open one
// only while the game cannot run (the server frame's sending); a client dropped meanwhile starts
// a new reading. Scopes nest.
class SnapshotFrameScope {
 public:
  SnapshotFrameScope();
  ~SnapshotFrameScope();
  SnapshotFrameScope(const SnapshotFrameScope&) = delete;
  SnapshotFrameScope& operator=(const SnapshotFrameScope&) = delete;
};
// Empties the stored entity states and their ring for a new map (svs.numSnapshotEntities
// references).
void SV_ClearSnapshotEntities();
// Frame bookkeeping, the end byte, transmission (or the queue) and the next send time.
void SV_SendMessageToClient(msg_t* message, client_t& client);
// Milliseconds a message of size bytes occupies the client's link.
int SV_RateMsec(bool downloading, int rate, int size);
// After the last pending fragment: sends queued messages until one leaves fragments pending.
void SV_TransmitQueuedMessages(client_t& client);

// The entity numbers a snapshot holds while it is built.
struct snapshotEntityNumbers_t {
  int numSnapshotEntities = 0;
  int snapshotEntities[kMaxSnapshotEntityNumbers];
};
// Adds the entities visible from origin for the viewer named by the frame's player state, and
// the areas it sees to the frame's area bits. Marks what it adds with sv.snapshotCounter.
void SV_AddEntitiesVisibleFromPoint(const float origin[3], clientSnapshot_t& frame,
                                    snapshotEntityNumbers_t& numbers);
// The same set, as the stored states of the entities in ascending order (room for
// kMaxSnapshotEntityNumbers), with what does not depend on the viewer shared by the reading.
// Returns their count.
int SV_TakeEntitiesVisibleFromPoint(const float origin[3], clientSnapshot_t& frame,
                                    snapshotEntityRef_t* refs);
// A new reading of the game for the shared views.
void SV_BeginSharedViews();
