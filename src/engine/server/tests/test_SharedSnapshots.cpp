// The server's snapshots share one reading of the game per frame; every message must still be,
// byte for byte, what the per-client writer it replaced sends for the same slots and game.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/network/NetFields.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/tests/TwoAreaMap.h"
#include "engine/server/tests/ReferenceSnapshotWriter.h"
#include "engine/server/tests/SnapshotTestSupport.h"

namespace {

using namespace SnapshotTest;

constexpr int kSlots = 7;
// A second place in room A.
constexpr float kInA2[3] = {-200, -40, 60};

std::vector<int> UsedCounts() {
  std::vector<int> counts;
  for (const netField_t& field : entityStateFields) counts.push_back(field.used);
  return counts;
}

void SetUsedCounts(const std::vector<int>& counts) {
  for (std::size_t i = 0; i < counts.size(); ++i) entityStateFields[i].used = counts[i];
}

class SharedSnapshotsTest : public SnapshotTest::Fixture {
 protected:
  void SetUp() override {
    StartOn(CmTest::TwoAreaMap(), kSlots);
    for (int i = 0; i < kSlots; ++i) {
      Netchan_Setup(&receivers_[i], NS_CLIENT, SnapshotTest::Loopback(), i);
    }
  }

  // The message the slot's client receives, after the netchan header.
  std::vector<uint8_t> Receive(int slot) {
    static uint8_t buffer[Net::kNetchanReceiveSize];
    netadr_t from;
    msg_t message;
    for (;;) {
      MSG_Init(&message, buffer, sizeof(buffer));
      if (!NET_GetLoopPacket(NS_CLIENT, &from, &message)) return {};
      if (Netchan_Process(&receivers_[slot], &message)) break;
    }
    return std::vector<uint8_t>(buffer + message.readcount, buffer + message.cursize);
  }

  // Sends every slot that gets messages its next one, within one frame's reading or each alone,
  // and checks it against the reference writer's; then each client acknowledges a message of
  // its own choosing, as the test's acknowledgement pattern says.
  void SendFrame(bool shared) {
    const std::vector<int> before = UsedCounts();
    std::vector<int> expectedUses = before;
    {
      std::optional<SnapshotFrameScope> reading;
      if (shared) reading.emplace();
      for (int slot = 0; slot < kSlots; ++slot) {
        client_t& client = SV_Client(slot);
        if (client.state == CS_FREE) continue;
        SCOPED_TRACE(testing::Message() << "frame " << frame_ << " slot " << slot);
        const std::vector<int> used = UsedCounts();
        std::optional<std::vector<uint8_t>> expected = reference_->Message(client);
        std::vector<int> after = UsedCounts();
        for (std::size_t i = 0; i < after.size(); ++i) expectedUses[i] += after[i] - used[i];
        SetUsedCounts(used);

        int sequence = client.netchan.outgoingSequence;
        SV_SendClientSnapshot(client);
        while (client.netchan.unsentFragments) Netchan_TransmitNextFragment(&client.netchan);
        if (!expected) {
          EXPECT_EQ(client.netchan.outgoingSequence, sequence) << "nothing is sent";
          continue;
        }
        std::vector<uint8_t> received = Receive(slot);
        ASSERT_EQ(received.size(), expected->size());
        ASSERT_TRUE(received == *expected);
        sent_[slot].push_back(sequence);
      }
    }
    EXPECT_EQ(UsedCounts(), expectedUses) << "the field uses count every delta written";
    ++frame_;
  }

  // Slot slot acknowledges the message `back` messages before its last; -1 asks for none.
  void Acknowledge(int slot, int back) {
    const std::vector<int>& sent = sent_[slot];
    client_t& client = SV_Client(slot);
    if (back < 0 || int(sent.size()) <= back) {
      client.deltaMessage = -1;
      return;
    }
    client.deltaMessage = sent[sent.size() - 1 - std::size_t(back)];
  }

  void SetPing(int slot, int32_t ping) {
    std::memcpy(SV_GameClientNum(slot) + SGame::kPlayerStatePingOffset, &ping, sizeof(ping));
  }

  netchan_t receivers_[kSlots];
  std::vector<int> sent_[kSlots];
  std::optional<SnapshotTest::ReferenceSnapshotWriter> reference_;
  int frame_ = 0;
};

TEST_F(SharedSnapshotsTest, EveryMessageIsWhatThePerClientWriterSends) {
  // Two viewers in room A, one in B behind the door, one in C; one whose view is its second
  // origin, one that looks through its own portal; and a client still connecting. Each viewer's
  // entity stands where it is, for the others to see.
  struct Viewer {
    const float* origin;
    int cluster;
    int area;
  };
  const Viewer viewers[kSlots] = {{kInA, kClusterA, kAreaA},  {kInA2, kClusterA, kAreaA},
                                  {kInB, kClusterB, kAreaBC}, {kInC, kClusterC, kAreaBC},
                                  {kInA, kClusterA, kAreaA},  {kInA2, kClusterA, kAreaA},
                                  {kInA, kClusterA, kAreaA}};
  for (int slot = 0; slot < kSlots; ++slot) {
    const Viewer& viewer = viewers[slot];
    ActiveClient(slot, viewer.origin);
    Place(slot, viewer.cluster, viewer.area, viewer.origin);
  }
  SV_Client(6).state = CS_CONNECTED;
  sgameEntity_t& lookingAway = *SV_GentityNum(4);
  lookingAway.sendFlags = ENT_VIEW_ORIGIN2;
  std::memcpy(lookingAway.s.origin2, kInC, sizeof(kInC));
  sgameEntity_t& selfPortal = *SV_GentityNum(5);
  selfPortal.sendFlags = ENT_SELF_PORTAL;
  std::memcpy(selfPortal.s.origin2, kInB, sizeof(kInB));
  SetPing(0, 12);
  SetPing(1, 80);
  SetPing(4, 250);

  // Room A's crowd, some moving each frame; B's and C's; entities for every send flag.
  const int first = kFirstTestEntity;
  for (int i = 0; i < 40; ++i) {
    float origin[3] = {kInA[0] + float(i % 8) * 10, kInA[1] - float(i / 8) * 20, 40};
    sgameEntity_t& ent = Place(first + i, kClusterA, kAreaA, origin);
    ent.s.eType = i % 5;
    ent.s.modelindex = i % 7;
    std::memcpy(ent.s.pos.trBase, origin, sizeof(origin));
  }
  for (int i = 40; i < 50; ++i) Place(first + i, kClusterB, kAreaBC, kInB).s.eType = 3;
  for (int i = 50; i < 60; ++i) Place(first + i, kClusterC, kAreaBC, kInC).s.eType = 4;
  Place(first + 60, kClusterDoor, kAreaA, kInA).areaNum2 = kAreaBC;
  Place(first + 61, kClusterA, kAreaA, kInA).sendFlags = ENT_SEND_SINGLECLIENT;
  SV_GentityNum(first + 61)->singleClient = 1;
  Place(first + 62, kClusterA, kAreaA, kInA).sendFlags = ENT_SEND_NOTSINGLECLIENT;
  SV_GentityNum(first + 62)->singleClient = 0;
  Place(first + 63, kClusterA, kAreaA, kInA).sendFlags = ENT_SEND_CLIENTMASK;
  SV_GentityNum(first + 63)->clientMaskLow = 0x15;
  Place(first + 64, kClusterC, kAreaBC, kInC).sendFlags = ENT_SEND_ALWAYS;
  Place(first + 65, kClusterC, kAreaBC, kInC).sendFlags = ENT_SEND_IN_RADIUS;
  SV_GentityNum(first + 65)->sendRadius = 600;
  Place(first + 66, kClusterC, kAreaBC, kInC).sendFlags = ENT_ORIGIN_CLUSTER;
  SV_GentityNum(first + 66)->originCluster = kClusterA;
  sgameEntity_t& dummy = Place(first + 67, kClusterA, kAreaA, kInA);
  dummy.sendFlags = ENT_VISDUMMY;
  dummy.s.otherEntityNum = first + 55;
  sgameEntity_t& multiple = Place(first + 68, kClusterB, kAreaBC, kInB);
  multiple.sendFlags = ENT_VISDUMMY_MULTIPLE;
  for (int num : {first + 51, first + 52}) SV_GentityNum(num)->s.otherEntityNum = first + 68;
  sgameEntity_t& portal = Place(first + 69, kClusterA, kAreaA, kInA2);
  portal.sendFlags = ENT_PORTAL;
  std::memcpy(portal.s.origin2, kInC, sizeof(kInC));
  portal.s.generic1 = 200;
  Place(first + 70, kClusterA, kAreaA, kInA).sendFlags = ENT_SEND_NEVER;
  for (int num = first; num <= first + 70; num += 3) {
    sv.svEntities[std::size_t(num)].baseline = SV_GentityNum(num)->s;
  }

  reference_.emplace();
  std::mt19937 random(5);
  // Each slot's acknowledgement pattern: the last message, two back, none, one too old for a
  // delta, and changing ones.
  const int acknowledged[kSlots] = {0, 1, -1, 29, 0, 3, 0};
  for (int frame = 0; frame < 40; ++frame) {
    for (int i = frame % 4; i < 40; i += 4) {
      sgameEntity_t& ent = *SV_GentityNum(first + i);
      ent.s.origin[0] += 1.5f;
      ent.s.pos.trBase[0] = ent.s.origin[0];
      ent.s.pos.trTime = 1000 + frame;
    }
    if (frame % 5 == 2) SV_GentityNum(first + 30 + frame % 10)->s.event = frame;
    if (frame == 8) CM_AdjustAreaPortalState(kAreaA, kAreaBC, true);
    if (frame == 14) SV_GentityNum(first + 12)->linked = 0;
    if (frame == 17) SV_GentityNum(first + 12)->linked = 1;
    if (frame == 20) SV_Client(1).rateDelayed = true;
    if (frame == 22) SV_AddServerCommand(SV_Client(2), "print \"a reliable command\"");
    if (frame == 25) Cvar_Set("sv_padPackets", "3");
    if (frame == 26) Cvar_Reset("sv_padPackets");
    if (frame == 28) SV_Client(3).state = CS_ZOMBIE;
    if (frame == 30) SV_GentityNum(first + 61)->singleClient = 0;
    if (frame == 32) SV_GentityNum(first + 63)->clientMaskLow = ~0u;
    sv.time += 50;
    SCOPED_TRACE(frame);
    SendFrame(frame % 3 != 1);
    for (int slot = 0; slot < kSlots; ++slot) {
      int back = acknowledged[slot];
      if (slot == 6) back = int(random() % 5) - 1;
      Acknowledge(slot, back);
    }
    if (HasFatalFailure()) return;
  }
}

// Which entities a full list leaves out depends on the order they were found in: here the ones
// the portals show come first, whatever their numbers.
TEST_F(SharedSnapshotsTest, FramesPastTheEntityLimitFollowTheReference) {
  ActiveClient(0, kInA);
  ActiveClient(1, kInA2);
  Place(0, kClusterA, kAreaA, kInA).sendFlags = ENT_SELF_PORTAL;
  std::memcpy(SV_GentityNum(0)->s.origin2, kInC, sizeof(kInC));
  sgameEntity_t& portal = Place(kFirstTestEntity, kClusterA, kAreaA, kInA);
  portal.sendFlags = ENT_PORTAL;
  std::memcpy(portal.s.origin2, kInB, sizeof(kInB));
  const float atOrigin[3] = {0, 0, 0};
  const int crowd = kMaxSnapshotEntityNumbers + 20;
  for (int i = 1; i <= crowd; ++i) Place(kFirstTestEntity + i, kClusterA, kAreaA, atOrigin);
  Place(kFirstTestEntity + crowd + 1, kClusterB, kAreaBC, kInB);
  Place(kFirstTestEntity + crowd + 2, kClusterC, kAreaBC, kInC);
  for (int slot = 2; slot < kSlots; ++slot) SV_Client(slot).state = CS_FREE;

  reference_.emplace();
  for (int frame = 0; frame < 3; ++frame) {
    SV_GentityNum(kFirstTestEntity + 1 + frame)->s.origin[2] += 8;
    SCOPED_TRACE(frame);
    SendFrame(true);
    Acknowledge(0, 0);
    Acknowledge(1, -1);
  }
}

}  // namespace
