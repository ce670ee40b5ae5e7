// The client's packets as the server reads them (its side of the netchan, then the network
// layer's readers): client commands until acknowledged, user commands and their repeats, the
// move byte, and how often a packet leaves.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/client/packets/ClientPackets.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/client/tests/ServerMessageWriter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/network/Delta.h"
#include "engine/network/NetAddress.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

// What the server reads of one client packet.
struct ReadPacket {
  int32_t serverId = 0;
  int32_t messageAcknowledge = 0;
  int32_t commandAcknowledge = 0;
  std::vector<std::pair<int32_t, std::string>> commands;
  // Stays -1 when the packet has no move, which is how a packet without user commands looks.
  int moveByte = -1;
  std::vector<usercmd_t> userCommands;
  bool ended = false;
};

usercmd_t Command(int32_t serverTime) {
  usercmd_t cmd{};
  cmd.serverTime = serverTime;
  return cmd;
}

netadr_t Loopback() {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}

// Plays both ends of a connection: the client writes through the loopback queue and serverSide_
// takes the packets out, so a test sees what a server would read.
class ClientPackets : public ClientTest::ClientFixture {
 protected:
  ClientPackets() { Enter(CA_CONNECTED, Loopback()); }
  ~ClientPackets() override {
    // Cvars outlive the fixture, so the changed ones go back to their defaults for the tests that
    // follow.
    for (const char* name : {"cl_packetdup", "cl_maxpackets", "cl_nodelta"}) Cvar_Reset(name);
    cls.downloadTempName.clear();
  }

  void Enter(connstate_t state, const netadr_t& server) {
    // Packets left by an earlier case would otherwise be read as this one's. Both channels are
    // then set up afresh with the same qport, so their sequence numbers agree.
    ServerTest::DrainLoopback();
    CL_ClearState();
    CL_ClearConnection();
    CL_SetState(state);
    clc.serverAddress = server;
    Netchan_Setup(&clc.netchan, NS_CLIENT, server, ClientTest::kQport);
    Netchan_Setup(&serverSide_, NS_SERVER, Loopback(), ClientTest::kQport);
    // Far enough from a cleared send time that the first packet is due at once, even under the
    // limit of one a second.
    cls.realtime = 10000;
  }

  // The next packet in the server's loopback queue, read as the server reads it.
  std::optional<ReadPacket> Take() {
    ClientTest::OwnedMessage packet(Net::kNetchanReceiveSize);
    netadr_t from{};
    msg_t* message = &packet.message;
    if (!NET_GetLoopPacket(NS_SERVER, &from, message)) return std::nullopt;
    if (!Netchan_Process(&serverSide_, message)) return std::nullopt;
    // The client writes the payload as a bit stream, not out of band, so it has to be read in the
    // same mode.
    message->oob = false;
    ReadPacket read;
    read.serverId = MSG_ReadLong(message);
    read.messageAcknowledge = MSG_ReadLong(message);
    read.commandAcknowledge = MSG_ReadLong(message);
    // Goes on through client commands and an optional move; the first other byte ends the packet,
    // and only clc_EOF counts as a proper end.
    for (;;) {
      const int command = MSG_ReadByte(message);
      if (command == clc_clientCommand) {
        const int32_t number = MSG_ReadLong(message);
        read.commands.emplace_back(number, MSG_ReadString(message));
        continue;
      }
      if (command == clc_move || command == clc_moveNoDelta) {
        read.moveByte = command;
        const int count = MSG_ReadByte(message);
        // Starts from an all-zero command, as WriteUserCommands does; any other start would decode
        // the first command wrongly and, through the chain, those after it.
        usercmd_t previous{};
        for (int i = 0; i < count; ++i) {
          usercmd_t cmd;
          MSG_ReadDeltaUsercmd(message, previous, cmd);
          read.userCommands.push_back(cmd);
          previous = cmd;
        }
        continue;
      }
      // The read count is compared as well, so a packet that was read past its end does not pass
      // as complete.
      read.ended = command == clc_EOF && message->readcount <= message->cursize;
      return read;
    }
  }

  // Frames of the client alone (no server runs): each builds its user command in the game.
  int PacketsInFrames(int frames, int msec) {
    int packets = 0;
    for (int i = 0; i < frames; ++i) {
      Guarded([&] { CL_Frame(msec); });
      while (Take()) ++packets;
    }
    return packets;
  }

  void AddCommand(int32_t serverTime) {
    // The number moves first, so cmdNumber names the newest command, as WriteUserCommands expects.
    ++cl.cmdNumber;
    cl.cmds[Client::RingSlot<Client::kCmdBackup>(cl.cmdNumber)] = Command(serverTime);
  }

  netchan_t serverSide_{};
};

TEST_F(ClientPackets, CommandsGoInEveryPacketUntilAcknowledged) {
  CL_AddReliableCommand("say one");
  CL_AddReliableCommand("say two");
  // Written twice with no answer in between: both packets must carry both commands under the same
  // numbers.
  for (int i = 0; i < 2; ++i) {
    CL_WritePacket();
    std::optional<ReadPacket> read = Take();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->ended);
    using Commands = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(read->commands, (Commands{{1, "say one"}, {2, "say two"}}));
  }

  // The server's acknowledgement in its next message.
  ClientTest::ServerPacket acknowledgement(1);
  // A server message that confirms command 1 and is itself number 1; the next client packet has to
  // confirm that message in turn.
  std::vector<uint8_t> datagram = acknowledgement.Datagram(1);
  ClientTest::OwnedMessage message(Net::kNetchanReceiveSize);
  std::memcpy(message.storage.data(), datagram.data(), datagram.size());
  message.message.cursize = int(datagram.size());
  Guarded([&] { CL_PacketEvent(Loopback(), &message.message); });
  CL_WritePacket();
  std::optional<ReadPacket> read = Take();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->messageAcknowledge, 1);
  // Command 2 was not confirmed, so it is still sent, and under its old number.
  ASSERT_EQ(read->commands.size(), 1u);
  EXPECT_EQ(read->commands[0].first, 2);
}

TEST_F(ClientPackets, TheRingTakesTwoHundredFiftySixCommandsAndNoBlanks) {
  // Tab, blank and control character are stripped from the front, while the blank inside the text
  // stays.
  CL_AddReliableCommand(" \t\x01 say padded");
  EXPECT_EQ(clc.reliableSequence, 1);
  EXPECT_STREQ(clc.reliableCommands[1], "say padded");
  CL_AddReliableCommand(" \t ");
  CL_AddReliableCommand("");
  EXPECT_EQ(clc.reliableSequence, 1) << "nothing is left to queue";
  // One command is queued already, so the loop adds 255 and the ring holds exactly 256. None is
  // acknowledged, so the next one must drop the connection.
  for (int i = 2; i <= Net::kMaxReliableCommands; ++i) CL_AddReliableCommand("say more");
  EXPECT_EQ(clc.reliableSequence, Net::kMaxReliableCommands);
  Guarded([] { CL_AddReliableCommand("say too many"); });
  ASSERT_FALSE(drops_.empty());
  EXPECT_EQ(drops_[0], "Client command overflow");
  // The goodbye finds the ring full as well, yet the client is left disconnected.
  EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

TEST_F(ClientPackets, NumbersNearTheEndOfTheRangeWrap) {
  // One command is waiting at the very top of the range. The next number wraps to INT_MIN, yet the
  // distance to the acknowledged one must come out as 2, or the packet would carry no commands.
  clc.reliableSequence = INT_MAX;
  clc.reliableAcknowledge = INT_MAX - 1;
  CL_AddReliableCommand("say wrapped");
  EXPECT_EQ(clc.reliableSequence, INT_MIN);
  CL_WritePacket();
  std::optional<ReadPacket> read = Take();
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->commands.size(), 2u);
  EXPECT_EQ(read->commands[1].first, INT_MIN);
  EXPECT_EQ(read->commands[1].second, "say wrapped");
}

TEST_F(ClientPackets, CmdForwardsItsArgumentsInTheGame) {
  CL_SetState(CA_ACTIVE);
  // The quotes have to survive, or the server would see three arguments after "say" where two were
  // typed.
  Execute("cmd say \"two words\" three");
  ASSERT_EQ(clc.reliableSequence, 1);
  EXPECT_STREQ(clc.reliableCommands[1], "say \"two words\" three");
  Execute("cmd");
  EXPECT_EQ(clc.reliableSequence, 1) << "the name alone queues nothing";
  CL_SetState(CA_CONNECTED);
  capture_.Clear();
  Execute("cmd say late");
  EXPECT_TRUE(VMTest::Logged(capture_, "Not connected to a server."));
  EXPECT_EQ(clc.reliableSequence, 1);
}

// Each packet repeats the commands of the packets cl_packetdup back, at most five back.
TEST_F(ClientPackets, PacketDupRepeatsEarlierCommands) {
  const struct {
    const char* value;
    std::size_t commands;
    // Each packet brings one new command, so the number read is the clamped cl_packetdup plus one.
    // The value 7 becomes 5 and gives 6 commands, and the cvar shows the correction.
    const char* after;
  } cases[] = {{"0", 1, "0"}, {"1", 2, "1"}, {"5", 6, "5"}, {"7", 6, "5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Enter(CA_ACTIVE, Loopback());
    Cvar::SetValue("cl_packetdup", c.value);
    std::optional<ReadPacket> read;
    // Ten packets reach further back than the longest repeat, so the packet six back exists in
    // each case.
    for (int32_t i = 1; i <= 10; ++i) {
      AddCommand(1000 + 10 * i);
      CL_WritePacket();
      read = Take();
      ASSERT_TRUE(read.has_value());
    }
    ASSERT_EQ(read->userCommands.size(), c.commands);
    EXPECT_EQ(read->userCommands.back().serverTime, 1100);
    // The times are 10 apart: six commands run from 1050 to 1100.
    EXPECT_EQ(read->userCommands.front().serverTime, int32_t(1100 - 10 * (c.commands - 1)));
    EXPECT_EQ(Cvar::GetValue("cl_packetdup"), c.after);
  }
}

TEST_F(ClientPackets, AMoveDeltasOnlyFromTheSnapshotOfTheLastMessage) {
  // Only the first row meets every condition for clc_move; each other row breaks a single one, so
  // a condition that was dropped from the code would show up in its own row.
  const struct {
    bool noDeltaCvar;
    bool validSnapshot;
    bool lastMessageHadIt;
    bool demoWaiting;
    int moveByte;
  } cases[] = {
      {false, true, true, false, clc_move},         {true, true, true, false, clc_moveNoDelta},
      {false, false, true, false, clc_moveNoDelta}, {false, true, false, false, clc_moveNoDelta},
      {false, true, true, true, clc_moveNoDelta},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.noDeltaCvar) + std::to_string(c.validSnapshot) +
                 std::to_string(c.lastMessageHadIt) + std::to_string(c.demoWaiting));
    Enter(CA_ACTIVE, Loopback());
    Cvar::SetValue("cl_nodelta", c.noDeltaCvar ? "1" : "0");
    cl.snap.valid = c.validSnapshot;
    cl.snap.messageNum = 7;
    // The snapshot is number 7, so a last message numbered 8 means that the newest message brought
    // no usable snapshot.
    clc.serverMessageSequence = c.lastMessageHadIt ? 7 : 8;
    clc.demowaiting = c.demoWaiting;
    AddCommand(500);
    CL_WritePacket();
    std::optional<ReadPacket> read = Take();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->moveByte, c.moveByte);
  }
}

// A step of up to 255 ms goes in 8 bits; 256 ms and a step back go whole.
TEST_F(ClientPackets, TimeStepsOfAUserCommand) {
  const struct {
    int32_t from;
    int32_t to;
    // The first bit of a coded command: 1 for the short step, 0 for the whole time. From INT_MAX
    // to INT_MIN is a step of 1 across the wrap, so it still takes the short form.
    int flag;
  } cases[] = {{1000, 1255, 1}, {1000, 1256, 0}, {1000, 999, 0}, {INT_MAX, INT_MIN, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    ClientTest::OwnedMessage written;
    const usercmd_t from = Command(c.from);
    const usercmd_t to = Command(c.to);
    MSG_WriteDeltaUsercmd(&written.message, from, to);
    // The message is read twice, once for the flag and once as a whole, and both the byte count
    // and the bit position must go back to the start each time.
    written.message.readcount = 0;
    written.message.bit = 0;
    EXPECT_EQ(MSG_ReadBits(&written.message, 1), c.flag);
    written.message.readcount = 0;
    written.message.bit = 0;
    usercmd_t read;
    MSG_ReadDeltaUsercmd(&written.message, from, read);
    EXPECT_EQ(read.serverTime, c.to);
  }
}

// cl_maxpackets holds a remote server only; the local network gets a packet every frame.
TEST_F(ClientPackets, MaxPacketsPacesRemoteServersOnly) {
  NetTest::ScopedNetwork network;
  const struct {
    const char* server;
    int packets;
    const char* maxPacketsAfter;
  } cases[] = {{"203.0.113.7:27960", 5, "125"}, {"127.0.0.1:27960", 40, "200"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    Enter(CA_ACTIVE, NetTest::Address(c.server));
    cl.snap.valid = true;
    Cvar::SetValue("cl_maxpackets", "200");
    const int32_t before = clc.netchan.outgoingSequence;
    for (int i = 0; i < 40; ++i) Guarded([] { CL_Frame(1); });
    EXPECT_EQ(clc.netchan.outgoingSequence - before, c.packets);
    EXPECT_EQ(Cvar::GetValue("cl_maxpackets"), c.maxPacketsAfter);
  }
}

TEST_F(ClientPackets, OutsideTheGameAPacketASecondAndDuringADownloadTwentyASecond) {
  EXPECT_EQ(PacketsInFrames(1, 10), 1) << "the first leaves at once";
  // These frames reach 990 ms after the first packet, and the one after them completes the 1000.
  EXPECT_EQ(PacketsInFrames(99, 10), 0);
  EXPECT_EQ(PacketsInFrames(1, 10), 1);
  cls.downloadTempName = "pkg/map-demo_0.1.cvk.tmp";
  // A download name alone switches to the 50 ms gap: every fifth frame of 10 ms sends, 20 in 100
  // frames.
  EXPECT_EQ(PacketsInFrames(100, 10), 20);
}

TEST_F(ClientPackets, CenterviewLevelsTheViewAgainstTheDeltaAngle) {
  // Angles on the wire count 65536 to the full circle, so -16384 is -90 degrees. The view must
  // become 90 for the two to add up to level, whatever it was before.
  const int32_t delta = -16384;
  std::memcpy(cl.snap.ps.bytes + 88, &delta, sizeof(delta));
  cl.viewangles[0] = 45;
  Execute("centerview");
  EXPECT_FLOAT_EQ(cl.viewangles[0], 90.0f);
}

}  // namespace
