/*
 * Sends messages to server slots and checks the timing, content and order of what comes out. The
 * pacing formula is tested by itself; the fixture tests set a slot's fields by hand, send, and
 * read the result back through a client that decodes it. Acknowledgements never travel here: a
 * test writes deltaMessage or reliableAcknowledge directly. The sequence number read before a send
 * ties the two sides together, as it also picks the entry of the slot's frames that records the
 * message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/NetAddress.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/cm/tests/TwoAreaMap.h"
#include "engine/server/tests/SnapshotTestSupport.h"

namespace {

using SnapshotTest::kFirstTestEntity;
using SnapshotTest::ReceivedMessage;
using VMTest::Logged;

using SnapshotTest::kAreaA;
using SnapshotTest::kClusterA;
using SnapshotTest::kInA;

netadr_t Address(const char* text) {
  netadr_t address{};
  NET_StringToAdr(text, &address, NA_IP);
  return address;
}

// Neither loopback nor LAN, so a slot with this address is paced by its rate and interval without
// exemption.
netadr_t Nowhere() {
  netadr_t address{};
  address.type = NA_BAD;
  return address;
}

TEST(RateMsec, MessagesOccupyTheLinkByTheirSizeAndTheLimits) {
  struct Case {
    bool downloading;
    int rate;
    int size;
    const char* maxRate;
    const char* dlMaxRate;
    int msec;
  };
  // The expected times are (min(size, 1500) + 48) * 1000 / rate, rounded down. For 2000 bytes at
  // 5000 that is 1548000 / 5000 = 309, for 300 bytes 348000 / 5000 = 69. A limit of "0" means
  // none, and downloads ignore sv_maxRate: the 5000 download under a 2500 limit still takes 309.
  const Case cases[] = {
      {false, 5000, 2000, "0", "42000", 309},  // at most 1500 bytes of payload count
      {false, 25000, 300, "0", "42000", 13},    {false, 5000, 300, "0", "42000", 69},
      {false, 5000, 300, "2500", "42000", 139},  // the server's limit
      {false, 2000, 300, "2500", "42000", 174},  // a limit above the client's rate changes nothing
      {true, 90000, 2000, "0", "42000", 36},     // downloads are held to their own limit
      {true, 90000, 2000, "0", "0", 17},        {true, 5000, 2000, "2500", "42000", 309},
      {false, 0, 300, "0", "42000", 348},  // a slot without a rate is paced at the lowest one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.size << " " << c.maxRate);
    Cvar_Set("sv_maxRate", c.maxRate);
    Cvar_Set("sv_dl_maxRate", c.dlMaxRate);
    EXPECT_EQ(SV_RateMsec(c.downloading, c.rate, c.size), c.msec);
  }

  // A limit below 1000 is raised to 1000 and written back to the cvar, so 1548 bytes take 1548 ms.
  Cvar_Set("sv_maxRate", "500");
  EXPECT_EQ(SV_RateMsec(false, 5000, 2000), 1548);
  EXPECT_STREQ(Cvar_VariableString("sv_maxRate"), "1000");
  // Cvars outlive the test, so later ones would be paced by these limits.
  Cvar_Reset("sv_maxRate");
  Cvar_Reset("sv_dl_maxRate");
}

class SnapshotsTest : public SnapshotTest::Fixture {
 protected:
  void SetUp() override { StartOn(CmTest::TwoAreaMap()); }

  // Sends the slot's message and every fragment of it; the client reads it.
  std::optional<ReceivedMessage> Exchange(client_t& client) {
    // A message too large for one packet leaves only in part here. Without the loop below the
    // client would hold an incomplete message and Receive would return nothing.
    SV_SendClientSnapshot(client);
    while (client.netchan.unsentFragments) Netchan_TransmitNextFragment(&client.netchan);
    return client_.Receive();
  }

  // Has to read a slot's messages in order, because a delta is rebuilt on a snapshot it has read
  // before: an unchanged entity is in Numbers() though it was not on the wire.
  SnapshotTest::TestClient client_{0};
};

// A message of size bytes (with its end byte) through SV_SendMessageToClient.
void SendMessageOfSize(client_t& client, int size) {
  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  // SV_SendMessageToClient adds the end byte itself, hence one less here. The bit position has to
  // agree with cursize, since the next write lands there.
  message.cursize = size - 1;
  message.bit = message.cursize * 8;
  SV_SendMessageToClient(&message, client);
}

TEST_F(SnapshotsTest, TheNextSendTimeFollowsTheSnapshotIntervalOrTheRate) {
  client_t& client = ActiveClient(0, kInA, Nowhere());
  client.snapshotMsec = 50;
  struct Case {
    const char* what;
    netadr_t address;
    clientState_t state;
    int rate;
    const char* download;
    const char* lanForceRate;
    int delay;
    bool rateDelayed;
  };
  // Each delay is the longer of the rate's time and a minimum: snapshotMsec when active, 1000
  // while connecting, none while downloading. At 25000 the 300 bytes need 13 ms, so 50 wins; at
  // 200 they need 348000 / 200 = 1740, which beats 1000. rateDelayed tells that the rate decided.
  // A delay of -1 means the next message is already due.
  const Case cases[] = {
      {"snaps bound", Nowhere(), CS_ACTIVE, 25000, "", "1", 50, false},
      {"rate bound", Nowhere(), CS_ACTIVE, 5000, "", "1", 69, true},
      {"connecting", Nowhere(), CS_CONNECTED, 25000, "", "1", 1000, false},
      {"connecting, slow link", Nowhere(), CS_PRIMED, 200, "", "1", 1740, true},
      {"downloading", Nowhere(), CS_CONNECTED, 25000, "map-x_1.cvk", "1", 13, true},
      {"loopback", SnapshotTest::Loopback(), CS_CONNECTED, 5000, "", "1", -1, false},
      {"lan", Address("192.168.1.20:27960"), CS_ACTIVE, 5000, "", "1", -1, false},
      {"lan, rate kept", Address("192.168.1.20:27960"), CS_ACTIVE, 5000, "", "0", 69, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client.netchan.remoteAddress = c.address;
    client.state = c.state;
    client.rate = c.rate;
    // One slot serves all cases, so the flag is cleared to show only what this send decides.
    client.rateDelayed = false;
    std::strcpy(client.downloadName, c.download);
    Cvar_Set("sv_lanForceRate", c.lanForceRate);
    int sequence = client.netchan.outgoingSequence;
    SendMessageOfSize(client, 300);
    EXPECT_EQ(client.nextSnapshotTime - svs.time, c.delay);
    EXPECT_EQ(client.rateDelayed, c.rateDelayed);
    const clientSnapshot_t& frame = client.frames[sequence % kPacketBackup];
    // The recorded size leaves out the end byte, while the pacing counts it: 299 bytes would give
    // 1735 in the slow link case, not 1740.
    EXPECT_EQ(frame.messageSize, 299);
    EXPECT_EQ(frame.messageSent, svs.time);
    EXPECT_EQ(frame.messageAcked, -1);
    EXPECT_EQ(client.netchan.outgoingSequence, sequence + 1);
  }
}

TEST_F(SnapshotsTest, SnapshotsCarryThePlayerStateAndDeltasFromTheAcknowledgedOne) {
  client_t& client = ActiveClient(0, kInA);
  svs.snapFlagServerBit = 4;
  int32_t viewheight = 26;
  std::memcpy(SV_GameClientNum(0) + kPlayerStateViewheightOffset, &viewheight, 4);
  const int moving = kFirstTestEntity;
  const int still = kFirstTestEntity + 1;
  const int leaving = kFirstTestEntity + 2;
  const int arriving = kFirstTestEntity + 3;
  for (int num : {moving, still, leaving}) Place(num, kClusterA, kAreaA, kInA);
  // Equal to its baseline, this entity has no field to send, yet the first snapshot must still
  // list it.
  sv.svEntities[std::size_t(still)].baseline = SV_GentityNum(still)->s;

  std::optional<ReceivedMessage> first = Exchange(client);
  ASSERT_TRUE(first && first->snapshot);
  EXPECT_TRUE(first->eof);
  EXPECT_EQ(first->serverTime, sv.time);
  EXPECT_EQ(first->deltaNum, 0);
  EXPECT_EQ(first->flags, 4);
  EXPECT_EQ(first->Numbers(), (std::vector<int>{moving, still, leaving}));
  int32_t clientNum;
  std::memcpy(&clientNum, first->ps.bytes + kPlayerStateClientNumOffset, 4);
  EXPECT_EQ(clientNum, 0);
  EXPECT_EQ(std::memcmp(first->ps.bytes, SV_GameClientNum(0), std::size_t(sv.gameClientSize)), 0);
  // The statistics count the end byte that messageSize leaves out.
  EXPECT_EQ(svs.stats.bytesThisFrame,
            client.frames[first->sequence % kPacketBackup].messageSize + 1);
  EXPECT_GT(svs.stats.uncompressedThisFrame, 0);

  // Acknowledging the first message makes it the base of the next delta; deltaNum is then the
  // distance back to it, 1.
  client.deltaMessage = first->sequence;
  SV_GentityNum(moving)->s.origin[0] += 10;
  SV_GentityNum(leaving)->linked = 0;
  Place(arriving, kClusterA, kAreaA, kInA);
  float moved[3] = {kInA[0] + 5, kInA[1], kInA[2]};
  std::memcpy(SV_GameClientNum(0), moved, sizeof(moved));
  sv.time += 50;

  std::optional<ReceivedMessage> second = Exchange(client);
  ASSERT_TRUE(second && second->snapshot);
  EXPECT_EQ(second->deltaNum, 1);
  EXPECT_EQ(second->Numbers(), (std::vector<int>{moving, still, arriving}));
  // The entity that left is on the wire too, as its removal, or the client would keep showing it.
  EXPECT_EQ(second->wireNumbers, (std::vector<int>{moving, leaving, arriving}))
      << "the unchanged entity stays off the wire";
  EXPECT_FLOAT_EQ(second->Find(moving)->origin[0], kInA[0] + 10);
  EXPECT_EQ(std::memcmp(second->ps.bytes, SV_GameClientNum(0), std::size_t(sv.gameClientSize)), 0);
}

TEST_F(SnapshotsTest, AcknowledgementsTooOldForADeltaGetFullSnapshots) {
  client_t& client = ActiveClient(0, kInA);
  Place(kFirstTestEntity, kClusterA, kAreaA, kInA);
  std::optional<ReceivedMessage> base = Exchange(client);
  ASSERT_TRUE(base);
  client.deltaMessage = base->sequence;
  // The acknowledged message stays the same while each exchange sends one more, so age is the
  // distance to it. At 28 the server still sends a delta, from 29 on a full snapshot.
  for (int age = 1; age <= 30; ++age) {
    std::optional<ReceivedMessage> received = Exchange(client);
    ASSERT_TRUE(received && received->snapshot);
    EXPECT_EQ(received->deltaNum, age <= 28 ? age : 0) << age;
    EXPECT_EQ(received->Numbers(), std::vector<int>{kFirstTestEntity});
  }

  // A fresh base, one message back, rules out age as the reason for the full snapshot below.
  std::optional<ReceivedMessage> recent = Exchange(client);
  client.deltaMessage = recent->sequence;
  // As if every slot had stored its share of entity states since.
  svs.nextSnapshotEntities += svs.numSnapshotEntities;
  std::optional<ReceivedMessage> received = Exchange(client);
  EXPECT_EQ(received->deltaNum, 0) << "its entity states have been overwritten";
  EXPECT_EQ(received->Numbers(), std::vector<int>{kFirstTestEntity});

  // This base is recent and its entity states are intact, so only the zombie state can prevent a
  // delta.
  client.deltaMessage = received->sequence;
  client.state = CS_ZOMBIE;
  received = Exchange(client);
  ASSERT_TRUE(received && received->snapshot);
  EXPECT_EQ(received->deltaNum, 0);
  EXPECT_EQ(received->flags & 2, 2) << "not active";
  EXPECT_TRUE(received->entities.empty()) << "a zombie sees nothing";
}

TEST_F(SnapshotsTest, OnlyActiveClientsAndZombiesGetSnapshots) {
  client_t& client = ActiveClient(0, kInA);
  // A primed client gets its reliable commands in a message without a snapshot.
  client.state = CS_PRIMED;
  SV_AddServerCommand(client, "print hello");
  Cvar_Set("sv_padPackets", "3");
  std::optional<ReceivedMessage> received = Exchange(client);
  ASSERT_TRUE(received);
  EXPECT_FALSE(received->snapshot);
  EXPECT_EQ(received->commands, std::vector<std::string>{"print hello"});
  EXPECT_EQ(received->nops, 0) << "padding ends snapshots only";
  EXPECT_TRUE(received->eof);

  client.state = CS_ACTIVE;
  client.rateDelayed = true;
  received = Exchange(client);
  ASSERT_TRUE(received && received->snapshot);
  EXPECT_EQ(received->nops, 3);
  EXPECT_EQ(received->flags, 1) << "rate delayed";

  client_t& bot = ActiveClient(1, kInA, netadr_t{});
  Place(kFirstTestEntity, kClusterA, kAreaA, kInA);
  // Taken before the call because it is also the index of the frame being built.
  int sequence = bot.netchan.outgoingSequence;
  SV_SendClientSnapshot(bot);
  EXPECT_EQ(bot.netchan.outgoingSequence, sequence) << "bots are sent nothing";
  EXPECT_EQ(bot.frames[sequence % kPacketBackup].num_entities, 1) << "but their frame is built";
}

TEST_F(SnapshotsTest, AnOverflowingMessageDropsTheClient) {
  client_t& client = ActiveClient(0, kInA);
  // A million bytes of padding outgrow the message buffer. The client is dropped and receives
  // nothing, instead of a cut message.
  Cvar_Set("sv_padPackets", "1000000");
  EXPECT_FALSE(Exchange(client));
  EXPECT_EQ(client.state, CS_ZOMBIE);
  EXPECT_TRUE(Logged(capture_, "msg overflowed for player0"));
}

// A message of nops large enough to go out in fragments.
int TransmitLargeMessage(client_t& client, int size) {
  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  // The reader takes a long from the head of a server message before it looks for operations, so
  // the nops must come after it.
  MSG_WriteLong(&message, 0);
  while (message.cursize < size) MSG_WriteByte(&message, svc_nop);
  MSG_WriteByte(&message, svc_EOF);
  // Goes straight to the channel, past the server's queue, so fragments are left pending for the
  // sends that follow.
  Netchan_Transmit(&client.netchan, message.cursize, message.data);
  return message.cursize;
}

TEST_F(SnapshotsTest, MessagesQueueBehindPendingFragmentsAndKeepTheirOrder) {
  client_t& client = ActiveClient(0, kInA);
  TransmitLargeMessage(client, 3 * Net::kFragmentSize + 100);
  ASSERT_TRUE(client.netchan.unsentFragments);

  SV_AddServerCommand(client, "print first");
  SV_SendClientSnapshot(client);
  // With fragments still pending this must not let the queued snapshot overtake the large message.
  SV_TransmitQueuedMessages(client);
  EXPECT_FALSE(client_.Receive()) << "the large message is still incomplete";
  ASSERT_TRUE(client.netchan.unsentFragments);
  SV_AddServerCommand(client, "print second");
  SV_SendClientSnapshot(client);
  // Sends the last fragment directly. The channel is free now, but the two snapshots stay queued
  // until the server is asked to send them.
  Netchan_TransmitNextFragment(&client.netchan);
  ASSERT_FALSE(client.netchan.unsentFragments);
  ASSERT_NE(client.queueHead, nullptr);

  SV_TransmitQueuedMessages(client);
  EXPECT_EQ(client.queueHead, nullptr);
  // The tail only points into the list that queueHead owns, so it must be cleared along with the
  // last entry.
  EXPECT_EQ(client.queueTail, nullptr);
  std::optional<ReceivedMessage> large = client_.Receive();
  ASSERT_TRUE(large);
  EXPECT_GT(large->nops, 0);
  std::optional<ReceivedMessage> first = client_.Receive();
  std::optional<ReceivedMessage> second = client_.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->commands, std::vector<std::string>{"print first"});
  // The first command was never acknowledged, so the second message repeats it.
  EXPECT_EQ(second->commands, (std::vector<std::string>{"print first", "print second"}));
  EXPECT_LT(large->sequence, first->sequence);
  EXPECT_LT(first->sequence, second->sequence);

  // A queued message that goes out in fragments holds back the ones behind it.
  client.reliableAcknowledge = client.reliableSequence;
  // Takes three fragments. The two sends below find the channel busy, so they queue their
  // messages, and each pushes out a pending fragment; that leaves the channel free with both still
  // queued.
  TransmitLargeMessage(client, 2 * Net::kFragmentSize + 100);
  SendMessageOfSize(client, 2 * Net::kFragmentSize);
  SendMessageOfSize(client, 10);
  ASSERT_FALSE(client.netchan.unsentFragments);
  SV_TransmitQueuedMessages(client);
  EXPECT_TRUE(client.netchan.unsentFragments);
  ASSERT_NE(client.queueHead, nullptr);
  EXPECT_EQ(client.queueHead->length, 10);
  // With one entry left, head and tail must name the same one, or the next message would be
  // appended in the wrong place.
  EXPECT_EQ(client.queueTail, client.queueHead.get());
}

}  // namespace
