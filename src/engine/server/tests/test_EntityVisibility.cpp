/*
 * Places entities by hand in small maps, lets the server send a snapshot to the client in slot 0,
 * and compares the entity numbers that arrive with the expected ones. The fixtures start the map
 * in SetUp; a test then activates the client, fills in entity records and calls Sent or
 * SentMarkers, which send and receive one snapshot per call. The records are live server data: an
 * edit through a reference shows in the next snapshot and stays in force for later ones.
 * EntityVisibilityTest covers the checks on single entities, PortalChainTest how far portals carry
 * the view.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/CvarRegistry.h"
#include "engine/server/cm/tests/TwoAreaMap.h"
#include "engine/server/tests/SnapshotTestSupport.h"

namespace {

using namespace SnapshotTest;

class EntityVisibilityTest : public SnapshotTest::Fixture {
 protected:
  void SetUp() override { StartOn(CmTest::TwoAreaMap()); }

  // The entity numbers of the next snapshot to the client in slot 0.
  std::vector<int> Sent() {
    client_t& client = SV_Client(0);
    // The send may leave part of a large snapshot queued in the netchan as fragments. They have to
    // go out before Receive, or the client could not put the message together.
    SV_SendClientSnapshot(client);
    while (client.netchan.unsentFragments) Netchan_TransmitNextFragment(&client.netchan);
    std::optional<SnapshotTest::ReceivedMessage> received = client_.Receive();
    if (!received || !received->snapshot) {
      ADD_FAILURE() << "no snapshot";
      return {};
    }
    // Kept so that a test can look at the area bits and wire numbers of the snapshot it just
    // compared. After a failed receive it still holds the earlier message.
    last_ = *received;
    return received->Numbers();
  }

  SnapshotTest::TestClient client_{0};
  SnapshotTest::ReceivedMessage last_;
};

using Numbers = std::vector<int>;

TEST_F(EntityVisibilityTest, AreasAndThePvsDecideWhatTheViewerSees) {
  ActiveClient(0, kInA);
  // The viewer's own entity travels in its player state only.
  Place(0, kClusterA, kAreaA, kInA);
  const int inA = kFirstTestEntity;
  const int inB = kFirstTestEntity + 1;
  const int inC = kFirstTestEntity + 2;
  const int inDoor = kFirstTestEntity + 3;
  Place(inA, kClusterA, kAreaA, kInA);
  Place(inB, kClusterB, kAreaBC, kInB);
  Place(inC, kClusterC, kAreaBC, kInC);
  // An entity can touch two areas, as a door does. Here the first is the viewer's own area, so the
  // closed portal does not hide it.
  Place(inDoor, kClusterDoor, kAreaA, kInA).areaNum2 = kAreaBC;

  EXPECT_EQ(Sent(), (Numbers{inA, inDoor})) << "the closed door hides B";
  ASSERT_EQ(last_.areabits.size(), 1u);
  // 0xFE is 11111110 in binary: just area 0 is seen. Opening the portal clears bit 1 as well,
  // which gives 0xFC.
  EXPECT_EQ(last_.areabits[0], 0xFE) << "a set bit is an area the client does not see";

  CM_AdjustAreaPortalState(kAreaA, kAreaBC, true);
  EXPECT_EQ(Sent(), (Numbers{inA, inB, inDoor})) << "C stays out of A's PVS";
  EXPECT_EQ(last_.areabits[0], 0xFC);

  // The portal is closed again so that B can come back through cm_noAreas alone. C stays hidden,
  // since that cvar lifts the area check but not the PVS.
  CM_AdjustAreaPortalState(kAreaA, kAreaBC, false);
  Cvar::SetValue("cm_noAreas", "1");
  EXPECT_EQ(Sent(), (Numbers{inA, inB, inDoor}));
  EXPECT_EQ(last_.areabits[0], 0x00);

  Cvar::SetValue("cm_noAreas", "0");
  Cvar::SetValue("sv_novis", "1");
  // The portal is still closed and cm_noAreas is off again, so sv_novis lifts both the area check
  // and the PVS.
  EXPECT_EQ(Sent(), (Numbers{inA, inB, inC, inDoor}));
}

// The portal stays closed throughout, so an entity in C fails the ordinary area and PVS checks.
// Where such a row expects true, the flag has decided before those checks: always, in radius, and
// origin cluster seen.
TEST_F(EntityVisibilityTest, SendFlagsChooseTheClients) {
  ActiveClient(0, kInA);
  const int ent = kFirstTestEntity;
  struct Case {
    const char* what;
    const float* origin;
    int cluster;
    int viewer;  // the clientNum the viewer's player state gives
    int32_t flags;
    int singleClient;
    // The low mask holds clients 0 to 31 and the high mask 32 to 63. Viewer 33 is therefore bit 33
    // - 32 = 1 of the high mask, value 0x2, and viewer 100 has no bit, so even full masks leave it
    // out.
    uint32_t maskLow;
    uint32_t maskHigh;
    // The rows with 500 and 600 bracket the distance from A to C. The negative radius is tried at
    // the viewer's own position, so distance is not what rejects it.
    float radius;
    // With ENT_ORIGIN_CLUSTER this one cluster replaces the entity's cluster list: a record in C
    // with origin cluster A is sent, and the reverse is not.
    int originCluster;
    bool sent;
  };
  const Case cases[] = {
      {"never", kInA, kClusterA, 0, ENT_SEND_NEVER, 0, 0, 0, 0, 0, false},
      {"single, other client", kInA, kClusterA, 0, ENT_SEND_SINGLECLIENT, 1, 0, 0, 0, 0, false},
      {"single, this client", kInA, kClusterA, 0, ENT_SEND_SINGLECLIENT, 0, 0, 0, 0, 0, true},
      {"not single, this client", kInA, kClusterA, 0, ENT_SEND_NOTSINGLECLIENT, 0, 0, 0, 0, 0,
       false},
      {"not single, other", kInA, kClusterA, 0, ENT_SEND_NOTSINGLECLIENT, 1, 0, 0, 0, 0, true},
      {"mask low bit", kInA, kClusterA, 0, ENT_SEND_CLIENTMASK, 0, 0x1, 0, 0, 0, true},
      {"mask high bit only", kInA, kClusterA, 0, ENT_SEND_CLIENTMASK, 0, 0, 0x1, 0, 0, false},
      {"mask, viewer 33", kInA, kClusterA, 33, ENT_SEND_CLIENTMASK, 0, 0, 0x2, 0, 0, true},
      {"mask, viewer 33 clear", kInA, kClusterA, 33, ENT_SEND_CLIENTMASK, 0, 0x2, 0x1, 0, 0, false},
      {"mask, viewer past the masks", kInA, kClusterA, 100, ENT_SEND_CLIENTMASK, 0, ~0u, ~0u, 0, 0,
       false},
      {"always, unseen room", kInC, kClusterC, 0, ENT_SEND_ALWAYS, 0, 0, 0, 0, 0, true},
      {"always but never", kInC, kClusterC, 0, ENT_SEND_ALWAYS | ENT_SEND_NEVER, 0, 0, 0, 0, 0,
       false},
      {"in radius", kInC, kClusterC, 0, ENT_SEND_IN_RADIUS, 0, 0, 0, 600, 0, true},
      {"out of radius", kInC, kClusterC, 0, ENT_SEND_IN_RADIUS, 0, 0, 0, 500, 0, false},
      {"negative radius", kInA, kClusterC, 0, ENT_SEND_IN_RADIUS, 0, 0, 0, -1, 0, false},
      {"origin cluster seen", kInC, kClusterC, 0, ENT_ORIGIN_CLUSTER, 0, 0, 0, 0, kClusterA, true},
      {"origin cluster unseen", kInA, kClusterA, 0, ENT_ORIGIN_CLUSTER, 0, 0, 0, 0, kClusterC,
       false},
      {"origin cluster out of range", kInA, kClusterA, 0, ENT_ORIGIN_CLUSTER, 0, 0, 0, 0, 99999,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t viewer = c.viewer;
    // The client stays in slot 0; just the number inside its player state changes, and the flags
    // are judged by that number. The player state is raw bytes here, hence the offset and the
    // copy.
    std::memcpy(SV_GameClientNum(0) + kPlayerStateClientNumOffset, &viewer, sizeof(viewer));
    sgameEntity_t& e = Place(ent, c.cluster, c.cluster == kClusterC ? kAreaBC : kAreaA, c.origin);
    // The six fields are written in every round, since the record is reused and a case must not
    // inherit values from the one before.
    e.sendFlags = c.flags;
    e.singleClient = c.singleClient;
    e.clientMaskLow = c.maskLow;
    e.clientMaskHigh = c.maskHigh;
    e.sendRadius = c.radius;
    e.originCluster = c.originCluster;
    Numbers sent = Sent();
    // A count of exactly one is required, so an entity listed twice does not pass as sent.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ent) == 1, c.sent);
  }
}

TEST_F(EntityVisibilityTest, VisDummiesSendTheirMastersInstead) {
  ActiveClient(0, kInA);
  const int dummy = kFirstTestEntity;
  const int master = kFirstTestEntity + 1;
  // The dummy stands in the viewer's room and its master in C, out of sight. Seeing the dummy
  // brings in the master, while the dummy itself stays out of the snapshot.
  Place(dummy, kClusterA, kAreaA, kInA).sendFlags = ENT_VISDUMMY;
  Place(master, kClusterC, kAreaBC, kInC);
  SV_GentityNum(dummy)->s.otherEntityNum = master;
  EXPECT_EQ(Sent(), (Numbers{master}));

  SV_GentityNum(dummy)->s.otherEntityNum = 9000;
  EXPECT_EQ(Sent(), Numbers{}) << "a master past the entity count is ignored";
  // The valid master number is restored first, so that the missing link is the sole reason for the
  // empty list.
  SV_GentityNum(dummy)->s.otherEntityNum = master;
  SV_GentityNum(master)->linked = 0;
  EXPECT_EQ(Sent(), Numbers{});

  const int multiple = kFirstTestEntity + 2;
  Place(dummy, kClusterC, kAreaBC, kInC);
  // The reference runs the other way for this flag: the entities name the dummy in otherEntityNum,
  // so one seen dummy can bring in several. The first dummy is moved to C to keep it out of the
  // result.
  Place(multiple, kClusterA, kAreaA, kInA).sendFlags = ENT_VISDUMMY_MULTIPLE;
  const int first = kFirstTestEntity + 3;
  const int second = kFirstTestEntity + 4;
  const int never = kFirstTestEntity + 5;
  const int unlinked = kFirstTestEntity + 6;
  for (int num : {first, second, never, unlinked}) {
    Place(num, kClusterC, kAreaBC, kInC).s.otherEntityNum = multiple;
  }
  SV_GentityNum(never)->sendFlags = ENT_SEND_NEVER;
  SV_GentityNum(unlinked)->linked = 0;
  // A wrong number in the record must not change which entity is sent: the slot's own number goes
  // out and is written back.
  SV_GentityNum(second)->s.number = 5;
  EXPECT_EQ(Sent(), (Numbers{first, second}));
  EXPECT_EQ(SV_GentityNum(second)->s.number, second) << "the record's number is put right";
}

TEST_F(EntityVisibilityTest, ClustersPastTheStoredSixteenAreCoveredByLastCluster) {
  ActiveClient(0, kInA);
  const int ent = kFirstTestEntity;
  // The entity is put into the viewer's area, so the area check passes and the clusters decide.
  // The stored ones are filled with the unseen C; a positive result must come from the count or
  // from lastCluster.
  auto touching = [&](int numClusters, int lastCluster) {
    sgameEntity_t& e = Place(ent, kClusterC, kAreaBC, kInC);
    e.areaNum = kAreaA;
    e.numClusters = numClusters;
    for (int& cluster : e.clusters) cluster = kClusterC;
    // With all sixteen slots used, the clusters from the last stored one up to lastCluster count
    // as touched. From C to the door that includes a seen cluster; from C to C it does not.
    e.lastCluster = lastCluster;
    return Sent() == Numbers{ent};
  };
  EXPECT_TRUE(touching(16, kClusterDoor)) << "the door lies between C and the last cluster";
  EXPECT_FALSE(touching(16, kClusterC)) << "nothing seen up to the last cluster";
  EXPECT_FALSE(touching(16, 0)) << "no clusters past the stored ones";
  EXPECT_TRUE(touching(17, 0)) << "more than the record holds counts as seen";
  EXPECT_TRUE(touching(16, 0x7FFFFFFF)) << "a huge last cluster ends at the map's clusters";
  EXPECT_FALSE(touching(0, kClusterDoor));

  sgameEntity_t& e = Place(ent, -5, kAreaA, kInA);
  // Both entries lie outside the map, one below and one above, and must be skipped without
  // indexing the PVS. With B as the second entry the bad first one does not end the search.
  e.numClusters = 2;
  e.clusters[1] = 1 << 20;
  EXPECT_EQ(Sent(), Numbers{}) << "clusters outside the map are never seen";
  e.clusters[1] = kClusterB;
  EXPECT_EQ(Sent(), Numbers{ent});
}

TEST_F(EntityVisibilityTest, PortalsAddWhatTheirSecondOriginSees) {
  ActiveClient(0, kInA);
  const int portal = kFirstTestEntity;
  const int inC = kFirstTestEntity + 1;
  sgameEntity_t& p = Place(portal, kClusterA, kAreaA, kInA);
  p.sendFlags = ENT_PORTAL;
  // The second origin lies in C, behind the closed door and outside A's PVS, so the marker there
  // can arrive only through the portal.
  std::memcpy(p.s.origin2, kInC, sizeof(kInC));
  Place(inC, kClusterC, kAreaBC, kInC);

  EXPECT_EQ(Sent(), (Numbers{portal, inC}));
  EXPECT_EQ(last_.areabits[0], 0xFC) << "the portal's view adds its areas";

  p.s.origin[0] = kInA[0] + 150;
  // The portal now stands 150 units away: a limit of 100 stops the view through it, 1000 allows
  // it. Its cluster is unchanged, so the portal itself is sent either way.
  p.s.generic1 = 100;
  EXPECT_EQ(Sent(), (Numbers{portal})) << "the portal is farther than generic1";
  p.s.generic1 = 1000;
  EXPECT_EQ(Sent(), (Numbers{portal, inC}));
}

TEST_F(EntityVisibilityTest, TheListHoldsAtMost2048Entities) {
  ActiveClient(0, kInA);
  const float atOrigin[3] = {0, 0, 0};
  // Fifty more visible entities than the list can hold. Entities are taken in rising order, so the
  // fifty highest numbers are the ones left out.
  const int count = kMaxSnapshotEntityNumbers + 50;
  for (int i = 0; i < count; ++i) Place(kFirstTestEntity + i, kClusterA, kAreaA, atOrigin);
  Numbers sent = Sent();
  ASSERT_EQ(sent.size(), std::size_t(kMaxSnapshotEntityNumbers));
  EXPECT_EQ(sent.front(), kFirstTestEntity);
  EXPECT_EQ(sent.back(), kFirstTestEntity + kMaxSnapshotEntityNumbers - 1);
}

TEST_F(EntityVisibilityTest, RecordsClaimingOneNumberStillGoOutOnceEach) {
  ActiveClient(0, kInA);
  const int first = kFirstTestEntity;
  const int second = kFirstTestEntity + 1;
  const int dummy = kFirstTestEntity + 2;
  Place(first, kClusterA, kAreaA, kInA);
  Place(second, kClusterA, kAreaA, kInA).s.number = first;
  sgameEntity_t& d = Place(dummy, kClusterA, kAreaA, kInA);
  // The dummy names an entity that is already visible by itself, so this is a second way for the
  // same number to enter the list.
  d.sendFlags = ENT_VISDUMMY;
  d.s.otherEntityNum = first;
  // The viewer's own record claims another number too, and must still be recognised by its slot
  // and left out.
  Place(0, kClusterA, kAreaA, kInA).s.number = first;

  EXPECT_EQ(Sent(), (Numbers{first, second}));
  EXPECT_EQ(last_.wireNumbers, (Numbers{first, second}));
  EXPECT_EQ(SV_GentityNum(second)->s.number, second);
}

// Rooms side by side that touch nothing: each is an area and a cluster of its own and sees only
// itself. A portal in room k looks into room k + 1, and a marker entity stands in every room.
constexpr int kChainRooms = 12;

MapWriter::MapDescription ChainOfRooms() {
  MapWriter::MapDescription map;
  for (int k = 0; k < kChainRooms; ++k) {
    // Rooms are 64 units wide and start every 192, leaving a gap of 128: room 1 spans 192 to 256,
    // and RoomCenter puts its centre at 224.
    float x = 192.0f * float(k);
    map.rooms.push_back({{{x, -32, 0}, {x + 64, 32, 64}}, k});
  }
  return map;
}

// Entity numbers are laid out in two blocks, twelve markers and then the portals, so SentMarkers
// can turn a marker number back into its room and drop the rest.
class PortalChainTest : public SnapshotTest::Fixture {
 protected:
  void SetUp() override {
    StartOn(ChainOfRooms());
    for (int k = 0; k < kChainRooms; ++k) {
      RoomCenter(k, centers_[k]);
      Place(Marker(k), k, k, centers_[k]);
    }
  }
  static int Marker(int room) { return kFirstTestEntity + room; }
  static int Portal(int room) { return kFirstTestEntity + kChainRooms + room; }
  static void RoomCenter(int room, float out[3]) {
    out[0] = 192.0f * float(room) + 32;
    out[1] = 0;
    out[2] = 32;
  }
  // A message that does not arrive gives an empty list. Further fragments are not pushed out here,
  // so the snapshot has to fit in one packet.
  std::vector<int> SentMarkers() {
    SV_SendClientSnapshot(SV_Client(0));
    std::optional<SnapshotTest::ReceivedMessage> received = client_.Receive();
    std::vector<int> rooms;
    if (!received) return rooms;
    for (int num : received->Numbers()) {
      if (num >= Marker(0) && num < Marker(kChainRooms)) rooms.push_back(num - Marker(0));
    }
    return rooms;
  }

  float centers_[kChainRooms][3];
  SnapshotTest::TestClient client_{0};
};

TEST_F(PortalChainTest, AChainOfPortalsEndsAtTheDepthLimit) {
  ActiveClient(0, centers_[0]);
  for (int k = 0; k + 1 < kChainRooms; ++k) {
    sgameEntity_t& p = Place(Portal(k), k, k, centers_[k]);
    p.sendFlags = ENT_PORTAL;
    std::memcpy(p.s.origin2, centers_[k + 1], sizeof(p.s.origin2));
  }
  // Eleven portals would lead to room 11. The view follows eight of them, from room 0 to room 8,
  // and rooms 9 to 11 stay unseen.
  EXPECT_EQ(SentMarkers(), (Numbers{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(PortalChainTest, TheViewersOwnPortalLooksOnce) {
  ActiveClient(0, centers_[0]);
  sgameEntity_t& self = *SV_GentityNum(0);
  self.sendFlags = ENT_SELF_PORTAL;
  std::memcpy(self.s.origin2, centers_[5], sizeof(self.s.origin2));
  EXPECT_EQ(SentMarkers(), (Numbers{0, 5}));

  // Assigning replaces ENT_SELF_PORTAL, while origin2 still points into room 5. The portal flag
  // added that room to the view; this one leaves room 0 behind.
  self.sendFlags = ENT_VIEW_ORIGIN2;
  EXPECT_EQ(SentMarkers(), (Numbers{5})) << "the view moves to the second origin";
}

}  // namespace
