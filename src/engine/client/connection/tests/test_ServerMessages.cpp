// Server messages from the network layer's writers, delivered as the connected server's packets:
// the malformed ones end the connection with their text, the odd but valid ones are read whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/client/tests/ConnectedClient.h"
#include "engine/client/tests/ServerMessageWriter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/PakPath.h"
#include "engine/network/NetFields.h"
#include "engine/network/tests/NetTestSupport.h"
#include "game/common/TestGame.h"

namespace {

using ClientTest::ServerPacket;
using ClientTest::SnapshotContents;

constexpr int kFirstEntity = 64;

entityState_t Entity(int number, float x) {
  entityState_t entity{};
  entity.number = number;
  entity.origin[0] = x;
  return entity;
}

class ServerMessages : public ClientTest::ConnectedClient {
 protected:
  // Snapshots carry a player state, so the table of its fields has to be set before a test writes
  // or reads one.
  ServerMessages() {
    MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));
    Enter(CA_ACTIVE);
  }
  ~ServerMessages() override { Cvar::SetValue("cl_allowDownload", "1"); }

  // The packet acknowledges every command the client has sent so far. With a null reference the
  // snapshot is written in full; with one, snapshot.delta must say how many messages ago the
  // client received it.
  void DeliverSnapshot(const SnapshotContents& snapshot, const SnapshotContents* reference) {
    ServerPacket packet(clc.reliableSequence);
    ClientTest::WriteSnapshot(packet.Body(), snapshot, reference);
    Deliver(packet);
  }
};

// Each case puts the client back in the game, writes one packet body and expects exactly one drop
// with this text. The flag for Deliver is false for the two messages that are cut short, because
// the reader has to run off their end.
TEST_F(ServerMessages, MalformedMessagesDropWithTheirText) {
  const struct {
    const char* name;
    std::function<void(msg_t*)> write;
    bool ended;
    std::string drop;
  } cases[] = {
      {"a configstring index of 1024",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_gamestate);
         MSG_WriteLong(m, 0);
         ClientTest::WriteConfigstring(m, 1024, "x");
       },
       true, "configstring > MAX_CONFIGSTRINGS"},
      {"a bad byte in a gamestate",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_gamestate);
         MSG_WriteLong(m, 0);
         MSG_WriteByte(m, svc_snapshot);
       },
       true, "CL_ParseGamestate: bad command byte"},
      {"an unknown command", [](msg_t* m) { MSG_WriteByte(m, 9); }, true,
       "CL_ParseServerMessage: Illegible server message 9"},
      {"svc_bad", [](msg_t* m) { MSG_WriteByte(m, svc_bad); }, true,
       "CL_ParseServerMessage: Illegible server message 0"},
      {"a configstring outside a gamestate", [](msg_t* m) { MSG_WriteByte(m, svc_configstring); },
       true, "CL_ParseServerMessage: Illegible server message 3"},
      {"a server command cut short",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_serverCommand);
         MSG_WriteShort(m, 1);
       },
       false, "CL_ParseServerMessage: read past end of server message"},
      {"an area mask of 33 bytes",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_snapshot);
         MSG_WriteLong(m, 100);
         MSG_WriteByte(m, 0);
         MSG_WriteByte(m, 0);
         // No mask bytes follow the length. The drop names the size and not the end of the
         // message, so the length is checked before the mask is read.
         MSG_WriteByte(m, 33);
       },
       true, "CL_ParseSnapshot: Invalid size 33 for areamask."},
      {"entities out of order",
       [](msg_t* m) {
         SnapshotContents snapshot;
         // Entity numbers must rise strictly within a snapshot. The text gives the new number
         // first, then the one before it; the next case shows that an equal number is refused too.
         snapshot.entities = {Entity(80, 1), Entity(70, 1)};
         ClientTest::WriteSnapshot(m, snapshot, nullptr);
       },
       true, "CL_ParsePacketEntities: entity 70 after 80"},
      {"an entity twice",
       [](msg_t* m) {
         SnapshotContents snapshot;
         snapshot.entities = {Entity(70, 1), Entity(70, 2)};
         ClientTest::WriteSnapshot(m, snapshot, nullptr);
       },
       true, "CL_ParsePacketEntities: entity 70 after 70"},
      {"entities cut short",
       [](msg_t* m) {
         MSG_WriteByte(m, svc_snapshot);
         MSG_WriteLong(m, 100);
         MSG_WriteByte(m, 0);
         MSG_WriteByte(m, 0);
         MSG_WriteByte(m, 0);
         // The player state comes before the entities, so a whole one is written, all zero and
         // against no reference, to bring the reader to the entity that stops after its number.
         const playerState_t nothing{};
         MSG_WriteDeltaPlayerstate(m, nullptr, &nothing);
         MSG_WriteShort(m, 1);
         MSG_WriteBits(m, 70, Net::kEntityNumberBits);
       },
       false, "CL_ParsePacketEntities: Unexpected end of message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(CA_ACTIVE);
    drops_.clear();
    ServerPacket packet(0);
    c.write(packet.Body());
    Deliver(packet, c.ended);
    ASSERT_EQ(drops_.size(), 1u);
    EXPECT_EQ(drops_[0], c.drop);
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
  }
}

TEST_F(ServerMessages, AnAcknowledgementAloneChangesNothing) {
  ServerPacket packet(0);
  Deliver(packet);
  EXPECT_TRUE(drops_.empty());
  EXPECT_EQ(cls.state, CA_ACTIVE);
  EXPECT_EQ(clc.serverMessageSequence, 1);
  EXPECT_EQ(clc.serverCommandSequence, 0);
  EXPECT_FALSE(cl.newSnapshots);
}

TEST_F(ServerMessages, AcknowledgementsOutOfRangeCountAsEverything) {
  // A number up to 256 behind the last one sent is taken as it is: 400 - 144 = 256 passes, while
  // 400 - 100 = 300 is too far and counts as 400. A number ahead of the last one sent, such as 11
  // after 10, counts as 10. The distance wraps around: from INT_MAX to INT_MIN + 5 it is 6, so
  // INT_MAX is a valid older number.
  const struct {
    int32_t sent;
    int32_t acknowledged;
    int32_t counted;
  } cases[] = {
      {400, 390, 390},
      {400, 144, 144},
      {400, 100, 400},
      {10, 20, 10},
      {10, 11, 10},
      {INT_MIN + 5, INT_MIN + 2, INT_MIN + 2},
      {INT_MIN + 5, INT_MAX, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sent) + " sent, " + std::to_string(c.acknowledged) + " seen");
    clc.reliableSequence = c.sent;
    clc.reliableAcknowledge = 0;
    ServerPacket packet(c.acknowledged);
    Deliver(packet);
    EXPECT_EQ(clc.reliableAcknowledge, c.counted);
  }
}

TEST_F(ServerMessages, ServerCommandsAreStoredOnceByTheirLowBits) {
  ServerPacket first(0);
  ClientTest::WriteServerCommand(first.Body(), 1, "print one");
  ClientTest::WriteServerCommand(first.Body(), 2, "print two");
  // Neither this 2 nor the 1 after it is newer than the last stored command, so both are read and
  // skipped and the first texts stay.
  ClientTest::WriteServerCommand(first.Body(), 2, "print forged");
  ClientTest::WriteServerCommand(first.Body(), 1, "print old");
  Deliver(first);
  EXPECT_EQ(clc.serverCommandSequence, 2);
  EXPECT_STREQ(clc.serverCommands[1], "print one");
  EXPECT_STREQ(clc.serverCommands[2], "print two");

  // A server may start its numbers anywhere, negative ones too.
  clc.serverCommandSequence = INT_MIN;
  // INT_MIN + 1 is one above the last number and its low bits are 1, so it replaces the text in
  // slot 1. A signed remainder by a power of two would give a negative index here.
  ServerPacket second(0);
  ClientTest::WriteServerCommand(second.Body(), INT_MIN + 1, "print low");
  Deliver(second);
  EXPECT_EQ(clc.serverCommandSequence, INT_MIN + 1);
  EXPECT_STREQ(clc.serverCommands[1], "print low");
  EXPECT_TRUE(drops_.empty());
}

TEST_F(ServerMessages, DeltaSnapshotsRemoveAndKeepEntities) {
  SnapshotContents full;
  full.serverTime = 1000;
  full.entities = {Entity(kFirstEntity, 1), Entity(kFirstEntity + 1, 2),
                   Entity(kFirstEntity + 2, 3)};
  DeliverSnapshot(full, nullptr);
  ASSERT_TRUE(cl.snap.valid);
  EXPECT_EQ(ClientTest::LatestSnapshot().entities.size(), 3u);

  SnapshotContents delta;
  delta.serverTime = 1050;
  // The distance back to the reference: message 2 minus 1 is message 1, the full snapshot.
  delta.delta = 1;
  // Entity 65 is in the reference but not here, so the client has to remove it. Entity 64 is the
  // same in both, and 66 moves from 3 to 30.
  delta.entities = {Entity(kFirstEntity, 1), Entity(kFirstEntity + 2, 30)};
  DeliverSnapshot(delta, &full);
  ASSERT_TRUE(cl.snap.valid);
  EXPECT_EQ(cl.snap.messageNum, 2);
  EXPECT_EQ(cl.snap.deltaNum, 1);
  EXPECT_EQ(cl.snap.serverTime, 1050);
  ASSERT_EQ(ClientTest::LatestSnapshot().entities.size(), 2u)
      << "the removed entity went, the unchanged one stayed";
  EXPECT_EQ(ClientTest::LatestSnapshot().entities[0].number, kFirstEntity);
  EXPECT_FLOAT_EQ(ClientTest::LatestSnapshot().entities[0].origin[0], 1);
  EXPECT_EQ(ClientTest::LatestSnapshot().entities[1].number, kFirstEntity + 2);
  EXPECT_FLOAT_EQ(ClientTest::LatestSnapshot().entities[1].origin[0], 30);
  EXPECT_TRUE(cl.newSnapshots);
  EXPECT_TRUE(drops_.empty());
}

// The reference's slot holds a newer message now: the snapshot is read to its end, then left out.
TEST_F(ServerMessages, ADeltaFromTooOldAMessageIsReadAndDiscarded) {
  Cvar::SetValue("logs.level.default", "debug");
  SnapshotContents first;
  first.serverTime = 1000;
  DeliverSnapshot(first, nullptr);
  // Message 1 is the reference. Messages 2 to 32 are empty and 33 has a snapshot of its own; it
  // comes 32 after message 1 and so takes over its slot in the ring.
  for (int i = 2; i <= 33; ++i) {
    ServerPacket empty(0);
    if (i == 33) {
      SnapshotContents later;
      later.serverTime = 2000;
      ClientTest::WriteSnapshot(empty.Body(), later, nullptr);
    }
    Deliver(empty);
  }
  ASSERT_EQ(cl.snap.messageNum, 33);
  SnapshotContents late;
  late.serverTime = 3000;
  // The packet becomes message 34, and 34 - 33 = 1 points at the first snapshot.
  late.delta = 33;
  late.entities = {Entity(kFirstEntity, 5)};
  ServerPacket packet(0);
  ClientTest::WriteSnapshot(packet.Body(), late, &first);
  // A command behind the snapshot shows where reading stopped: if the snapshot were given up at
  // its delta number, the bits after it would be misread and this command would not be found.
  ClientTest::WriteServerCommand(packet.Body(), 1, "print after");
  capture_.Clear();
  Deliver(packet);
  Cvar::SetValue("logs.level.default", "notice");
  EXPECT_TRUE(VMTest::Logged(capture_, "Delta frame too old."));
  EXPECT_EQ(cl.snap.messageNum, 33) << "the previous snapshot stays";
  EXPECT_EQ(cl.snap.serverTime, 2000);
  EXPECT_EQ(clc.serverCommandSequence, 1) << "the rest of the message was read";
  EXPECT_TRUE(drops_.empty());
}

TEST_F(ServerMessages, ADeltaFromAMessageWithoutSnapshotIsDiscarded) {
  // Message 1 arrives but has no snapshot, so the delta of 1 in message 2 points at a message that
  // cannot serve as a reference.
  ServerPacket empty(0);
  Deliver(empty);
  SnapshotContents delta;
  delta.serverTime = 1000;
  delta.delta = 1;
  capture_.Clear();
  DeliverSnapshot(delta, nullptr);
  EXPECT_TRUE(VMTest::Logged(capture_, "Delta from invalid frame (not supposed to happen!)."));
  EXPECT_FALSE(cl.snap.valid);
  EXPECT_TRUE(drops_.empty());
}

// The round trip of the newest packet whose commands the player state has seen.
TEST_F(ServerMessages, ThePingFollowsTheCommandTimeOfThePlayerState) {
  cls.realtime = 5000;
  for (int32_t i = 0; i < 3; ++i) {
    outPacket_t& sent = cl.outPackets[i + 1];
    // Packets 1, 2 and 3 get the server times 100, 110 and 120 and the send times 4000, 4100 and
    // 4200.
    sent.p_serverTime = 100 + 10 * i;
    sent.p_realtime = 4000 + 100 * i;
  }
  clc.netchan.outgoingSequence = 4;
  // With the clock at 5000, a command time of 120 reaches packet 3: 5000 - 4200 = 800. 115 is
  // below 120, so packet 2 counts and gives 900. 50 is below all three, and 999 stands for no
  // match.
  const struct {
    int32_t commandTime;
    int32_t ping;
  } cases[] = {{120, 800}, {115, 900}, {100, 1000}, {50, 999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandTime);
    // Unused entries have server time 0, so a command time of 50 would match one of them and give
    // 5000 - 0 as the ping. INT_MAX puts them out of reach.
    for (outPacket_t& sent : cl.outPackets) {
      if (sent.p_realtime == 0) sent.p_serverTime = INT_MAX;
    }
    SnapshotContents snapshot;
    std::memcpy(snapshot.ps.bytes + TestGame::kCommandTimeOffset, &c.commandTime, 4);
    DeliverSnapshot(snapshot, nullptr);
    EXPECT_EQ(cl.snap.ping, c.ping);
  }
}

// A fresh connection: the ring of sent packets is read below its first entry.
TEST_F(ServerMessages, TheFirstSnapshotOfAConnectionHasAPing) {
  cls.realtime = 100;
  // The command time and the unused entries are both 0, so an entry with send time 0 matches and
  // the ping is 100 - 0 = 100.
  DeliverSnapshot(SnapshotContents{}, nullptr);
  EXPECT_TRUE(cl.snap.valid);
  EXPECT_EQ(cl.snap.ping, 100);
}

TEST_F(ServerMessages, SystemInfoSetsTheServerIdAndOnlyTheServersCvars) {
  // The two cvars differ only in their flag: the server may set the one marked SYSTEMINFO, while
  // the plain one keeps its value. A name that does not exist yet is created.
  Cvar_Get("test.systemInfo", "old", Cvar::SYSTEMINFO);
  Cvar_Get("test.plain", "old", Cvar::NONE);
  cl.gameState[1] = "\\sv_serverid\\4711\\test.systemInfo\\new\\test.plain\\new\\test.created\\new";
  EXPECT_FALSE(CL_SystemInfoChanged());
  EXPECT_EQ(cl.serverId, 4711);
  EXPECT_EQ(Cvar::GetValue("test.systemInfo"), "new");
  EXPECT_EQ(Cvar::GetValue("test.plain"), "old");
  EXPECT_EQ(Cvar::GetValue("test.created"), "new");
}

TEST_F(ServerMessages, MissingPackagesNeedDownloads) {
  const std::string systemInfo = "\\sv_serverid\\1\\sv_paks\\nosuch_1.0_deadbeef.cvk";
  Cvar::SetValue("cl_allowDownload", "0");
  ServerPacket refused(0);
  ClientTest::WriteGamestate(refused.Body(), 0, systemInfo, 1);
  Deliver(refused);
  ASSERT_EQ(drops_.size(), 1u);
  EXPECT_EQ(drops_[0], "Client is missing paks but downloads are disabled");

  Enter(CA_CONNECTED);
  drops_.clear();
  Cvar::SetValue("cl_allowDownload", "1");
  ServerPacket missing(0);
  ClientTest::WriteGamestate(missing.Body(), 0, systemInfo, 1);
  Deliver(missing);
  EXPECT_TRUE(drops_.empty());
  EXPECT_EQ(cls.state, CA_DOWNLOADING);
  EXPECT_EQ(LastCommand(), "download nosuch_1.0_deadbeef.cvk");
}

TEST_F(ServerMessages, AGamestateLoadsTheLevel) {
  Enter(CA_CONNECTED);
  ServerPacket packet(0);
  ClientTest::WriteGamestate(packet.Body(), 5, "\\sv_serverid\\77", 3,
                             {Entity(kFirstEntity, 11), Entity(kFirstEntity + 7, 12)});
  Deliver(packet);
  EXPECT_TRUE(drops_.empty());
  EXPECT_EQ(cls.state, CA_PRIMED);
  EXPECT_EQ(clc.clientNum, 3);
  EXPECT_EQ(clc.serverCommandSequence, 5);
  EXPECT_EQ(cl.serverId, 77);
  EXPECT_EQ(cl.mapname, "maps/local.bsp");
  // Baselines are stored by entity number: the second entity of the list is found at 71, not at 1.
  EXPECT_FLOAT_EQ(cl.entityBaselines[kFirstEntity + 7].origin[0], 12);
  EXPECT_TRUE(cls.cgameStarted);
  EXPECT_TRUE(VMTest::Logged(capture_, "Test game client loaded the level as client 3"));
}

TEST_F(ServerMessages, ConfigstringsAreListedInTheGame) {
  cl.gameState[0] = "\\mapname\\local";
  cl.gameState[7] = "seven";
  capture_.Clear();
  Execute("configstrings");
  EXPECT_TRUE(VMTest::Logged(capture_, "   0: \\mapname\\local"));
  EXPECT_TRUE(VMTest::Logged(capture_, "   7: seven"));
  // Empty configstrings are not listed, so only the two set above appear.
  EXPECT_EQ(capture_.CountContaining(": "), 2);
  CL_SetState(CA_CONNECTED);
  capture_.Clear();
  Execute("configstrings");
  EXPECT_TRUE(VMTest::Logged(capture_, "Not connected to a server."));
}

TEST_F(ServerMessages, ShowNetTracesTheMessages) {
  // Level 3 keeps the end line of level 2 and adds the snapshot's own line. At level 1 neither may
  // appear, which the last two comparisons of the loop check.
  const struct {
    int level;
    std::vector<std::string> lines;
  } cases[] = {
      {1, {}},
      {2,
       {"------------------", ":svc_serverCommand", ":svc_snapshot", ":playerstate",
        ":packet entities", ":END OF MESSAGE"}},
      {3, {"------------------", "   snapshot:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Cvar::SetValue("cl_shownet", std::to_string(c.level));
    capture_.Clear();
    ServerPacket packet(0);
    ClientTest::WriteServerCommand(packet.Body(), sequence_ + 1, "print x");
    ClientTest::WriteSnapshot(packet.Body(), SnapshotContents{}, nullptr);
    Deliver(packet);
    for (const std::string& line : c.lines) EXPECT_TRUE(VMTest::Logged(capture_, line)) << line;
    EXPECT_EQ(VMTest::Logged(capture_, "   snapshot:"), c.level == 3);
    EXPECT_EQ(VMTest::Logged(capture_, ":END OF MESSAGE"), c.level >= 2);
  }
  Cvar::SetValue("cl_shownet", "0");
}

}  // namespace
