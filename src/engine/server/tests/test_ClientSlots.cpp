// Admission, userinfo, client packets and time-outs on an in-process listen server running the
// test game. Clients are addresses of our own choosing: their packets are built here and handed to
// SV_PacketEvent, and what the server sends them goes nowhere.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/core/CommandText.h"
#include "engine/core/InfoString.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/server/Challenges.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Configstrings.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/tests/ServerTestSupport.h"

namespace {

using VMTest::Logged;

// The port is stored in network byte order, so a test that compares ports must write htons(27961),
// not 27961.
netadr_t IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 27961) {
  netadr_t address{};
  address.type = NA_IP;
  address.ip[0] = a;
  address.ip[1] = b;
  address.ip[2] = c;
  address.ip[3] = d;
  address.port = htons(port);
  return address;
}

// Address and port stay zero. Connect looks at the type alone and leaves the challenge out of the
// userinfo.
netadr_t Loopback() {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}

// One client's side of the game protocol, as far as these tests need it.
struct FakeClient {
  // Connect finds the slot again by the base address, which ignores the port, together with qport.
  netadr_t address;
  // Also names the client: Connect gives qport 1 the name c1, which the log checks look for.
  int qport;
  // Number of the next packet. Send raises it whether or not the server accepts the packet, and a
  // number already seen is refused by the channel.
  int sequence = 1;
  // Stays 0 for the first message, which primes the client; Enter then copies the running map's id
  // so that a move counts.
  int serverId = 0;
  int messageAcknowledge = 0;
  int reliableAcknowledge = 0;
  // Number of the last command sent. Command raises it before use, so the first command is number
  // 1.
  int commandSequence = 0;

  // The netchan header, the acknowledgements, body's commands and the end byte.
  void Send(const std::function<void(msg_t*)>& body) {
    // One buffer serves all clients and is started afresh by each Send, so body must not call Send
    // itself.
    static uint8_t buffer[Net::kNetchanReceiveSize];
    msg_t message;
    MSG_Init(&message, buffer, sizeof(buffer));
    // The sequence and qport go out as plain bytes; everything after them is written through the
    // bit coder. The switch has to sit exactly here, because the channel reads the header before
    // anything is decoded.
    message.oob = true;
    MSG_WriteLong(&message, sequence++);
    MSG_WriteShort(&message, qport);
    message.oob = false;
    MSG_WriteLong(&message, serverId);
    MSG_WriteLong(&message, messageAcknowledge);
    MSG_WriteLong(&message, reliableAcknowledge);
    body(&message);
    MSG_WriteByte(&message, clc_EOF);
    SV_PacketEvent(address, &message);
  }

  // A number of 0 takes the next one. Any other number is sent as given and leaves commandSequence
  // alone, so a test can repeat or skip: after two commands, 2 is a repeat and 4 leaves a gap.
  void Command(const std::string& text, int number = 0) {
    int used = number != 0 ? number : ++commandSequence;
    Send([&](msg_t* message) {
      MSG_WriteByte(message, clc_clientCommand);
      MSG_WriteLong(message, used);
      MSG_WriteString(message, text.c_str());
    });
  }

  // Each command with only its time changed, 32 bits each: enough for the server's reading.
  void Move(const std::vector<int>& times, int count = -1) {
    // A count of 0 or more replaces the real number of commands in the count byte, so that a test
    // can send a count of 0. Otherwise the size of times is used.
    Send([&](msg_t* message) {
      MSG_WriteByte(message, clc_move);
      MSG_WriteByte(message, count >= 0 ? count : int(times.size()));
      for (int time : times) {
        // The first 0 bit says that a full 32-bit time follows instead of a short difference, and
        // the last 0 bit says that no other field changed. That makes 34 bits a command.
        MSG_WriteBits(message, 0, 1);
        MSG_WriteBits(message, time, 32);
        MSG_WriteBits(message, 0, 1);
      }
    });
  }
};

// Runs each test on a freshly started map with four slots, 0 to 3. The server_ member is built
// before the constructor body runs, so the cvars are set on an existing server and the map command
// then starts the map with them. The destructor body likewise runs while server_ is still there.
class ClientSlotsTest : public VMTest::ModuleTest {
 protected:
  ClientSlotsTest() {
    Cvar_Set("net_enabled", "0");
    // Many tests look for log lines, so the level is lowered to let the detailed ones through.
    Cvar::SetValue("logs.level.default", "debug");
    // With no limit a test may connect the same address again at once; the test of the limit sets
    // it to 3 itself.
    Cvar_Set("sv_reconnectlimit", "0");
    ServerTest::RunCommand("map slots");
  }
  ~ClientSlotsTest() override {
    // Cvars outlive the fixture. A value that a test changed, such as a private password, would
    // otherwise carry over into the next test.
    for (const char* name : {"sv_privateClients", "sv_privatePassword", "sv_timeout",
                             "sv_zombietime", "sv_floodProtect", "sv_fps", "sv_networkScope",
                             "logs.level.default"}) {
      Cvar_Reset(name);
    }
    Cvar_Set("sv_reconnectlimit", "3");
  }

  // Admits the client with a fresh challenge; returns its slot or -1.
  static int Connect(FakeClient& client, const std::string& extra = "") {
    // The extra keys go in after the name, each starting with its own backslash, as in
    // "\\rate\\3000".
    std::string info = "\\protocol\\86\\qport\\" + std::to_string(client.qport) + "\\name\\c" +
                       std::to_string(client.qport) + extra;
    // A challenge is tied to the address, so it is generated for this client just before use. The
    // loopback client is admitted without one.
    if (client.address.type != NA_LOOPBACK) {
      info += "\\challenge\\" + SV_Challenges().Generate(client.address);
    }
    SVC_DirectConnect(client.address, Cmd::Args({"connect", info}));
    // The slot is searched for afterwards by state, qport and base address. Free and zombie slots
    // lie below CS_CONNECTED and are passed over. A client that already holds a slot is found even
    // when this new request was refused, so a refused reconnect cannot be told from the return
    // value.
    for (int i = 0; i < SV_MaxClients(); ++i) {
      const client_t& slot = SV_Client(i);
      if (slot.state >= CS_CONNECTED && slot.netchan.qport == client.qport &&
          NET_CompareBaseAdr(slot.netchan.remoteAddress, client.address)) {
        return i;
      }
    }
    return -1;
  }

  // Connected, primed by its first message, then active by its first move.
  static client_t& Enter(FakeClient& client) {
    // The reference returned at the end is to the slot itself, so tests can go on reading it after
    // the client has been dropped.
    int slot = Connect(client);
    EXPECT_GE(slot, 0);
    // An empty message with serverId 0 is enough to make the server send the gamestate and prime
    // the client.
    client.Send([](msg_t*) {});
    client.serverId = sv.serverId;
    // outgoingSequence is the number the next message will get, so one less is the latest message
    // sent, here the one with the gamestate.
    client.messageAcknowledge = SV_Client(slot).netchan.outgoingSequence - 1;
    client.Move({sv.time});
    EXPECT_EQ(SV_Client(slot).state, CS_ACTIVE);
    return SV_Client(slot);
  }

  ServerTest::MapServer server_{root_, lib_, 3, "slots"};
};

// Three bad requests must leave all slots free: one without userinfo, one with protocol 85 where
// 86 is needed, and one with a challenge that was never issued. A good request from the same
// address then gets slot 0.
TEST_F(ClientSlotsTest, AdmissionChecksProtocolAndChallenge) {
  netadr_t from = IpAddress(10, 0, 0, 5);
  SVC_DirectConnect(from, Cmd::Args({"connect"}));
  SVC_DirectConnect(from, Cmd::Args({"connect", "\\protocol\\85\\qport\\7"}));
  EXPECT_TRUE(Logged(capture_, "    rejected connect from version 85"));
  SVC_DirectConnect(from, Cmd::Args({"connect", "\\protocol\\86\\qport\\7\\challenge\\00"}));
  for (int i = 0; i < SV_MaxClients(); ++i) EXPECT_EQ(SV_Client(i).state, CS_FREE);

  FakeClient client{from, 7};
  int slot = Connect(client, "\\pubkey\\abcdef");
  ASSERT_EQ(slot, 0);
  const client_t& admitted = SV_Client(slot);
  // The key is kept in a field of its own and taken out of the userinfo, while the server adds the
  // "ip" key itself.
  EXPECT_STREQ(admitted.pubkey, "abcdef");
  EXPECT_STREQ(Info_ValueForKey(admitted.userinfo, "pubkey"), "");
  EXPECT_STREQ(Info_ValueForKey(admitted.userinfo, "ip"), "10.0.0.5");
  // No gamestate has been sent yet; the client's first message changes this.
  EXPECT_EQ(admitted.gamestateMessageNum, -1);
  EXPECT_TRUE(Logged(capture_, "Client 0 connecting"));

  FakeClient local{Loopback(), 9};
  ASSERT_EQ(Connect(local), 1);
  EXPECT_STREQ(Info_ValueForKey(SV_Client(1).userinfo, "ip"), "loopback");
}

// With two private slots, 0 and 1 are private and 2 and 3 public. The client without a password
// gets 2, the wrong password gets 3 and the right one gets 0. The fourth client is refused
// although slot 1 is still free.
TEST_F(ClientSlotsTest, PrivateSlotsNeedThePassword) {
  Cvar_Set("sv_privateClients", "2");
  FakeClient anonymous{IpAddress(10, 0, 0, 1), 1};
  EXPECT_EQ(Connect(anonymous), 2) << "an empty password opens no private slot";
  Cvar_Set("sv_privatePassword", "hunter2");
  FakeClient wrong{IpAddress(10, 0, 0, 2), 2};
  EXPECT_EQ(Connect(wrong, "\\password\\hunter"), 3);
  FakeClient right{IpAddress(10, 0, 0, 3), 3};
  EXPECT_EQ(Connect(right, "\\password\\hunter2"), 0);
  FakeClient late{IpAddress(10, 0, 0, 4), 4};
  EXPECT_EQ(Connect(late), -1);
  EXPECT_TRUE(Logged(capture_, "Rejected a connection."));

  // The host's own player is refused like anyone else, never a fatal error.
  FakeClient local{Loopback(), 5};
  EXPECT_EQ(Connect(local), -1);
  // A refusal that ended the server instead of just turning the player away would show here.
  EXPECT_TRUE(SV_Running());
}

// The remote player holds slot 0 and three bots fill 1 to 3. As long as a human is among them the
// local player is refused; once only bots are left, the last one has to go.
TEST_F(ClientSlotsTest, TheLocalPlayerTakesTheLastSlotOnlyFromBots) {
  FakeClient remote{IpAddress(10, 0, 0, 1), 1};
  ASSERT_EQ(Connect(remote), 0);
  for (int i = 1; i < 4; ++i) Cmd::ExecuteCommandLine("addbot b" + std::to_string(i), false);
  ASSERT_TRUE(SV_IsActiveBot(SV_Client(3)));
  FakeClient local{Loopback(), 2};
  EXPECT_EQ(Connect(local), -1) << "a human holds a slot";
  EXPECT_TRUE(SV_Running());

  // Slot 0 becomes private before it is freed, so the local player, who gives no password, cannot
  // simply take it.
  Cvar_Set("sv_privateClients", "1");
  SV_DropClient(SV_Client(0), "gone");
  // Dropping leaves the slot a zombie. Freeing it by hand saves waiting for the zombie time to
  // pass.
  SV_Client(0).state = CS_FREE;
  EXPECT_EQ(Connect(local), 3) << "the private slot stays free; a bot makes room";
  EXPECT_TRUE(Logged(capture_, "Going to CS_ZOMBIE for b3"));
}

// The return value of Connect is ignored here, since it finds the old slot in either case. The log
// shows whether the request was refused or taken as a reconnect.
TEST_F(ClientSlotsTest, ReconnectingTooSoonIsIgnored) {
  Cvar_Set("sv_reconnectlimit", "3");
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  ASSERT_EQ(Connect(client), 0);
  capture_.Clear();
  Connect(client);
  EXPECT_TRUE(Logged(capture_, "10.0.0.1: reconnect rejected: too soon"));
  // Server time is in milliseconds and the limit in seconds, so 3000 is exactly the limit of 3,
  // and that is already long enough.
  svs.time += 3000;
  Connect(client);
  EXPECT_TRUE(Logged(capture_, "10.0.0.1:reconnect"));
  EXPECT_EQ(SV_Client(0).state, CS_CONNECTED);
}

// The rate defaults to 5000 and is held between 1000 and 90000. The snapshot interval is 1000
// divided by the snapshots per second: none given counts as 20 and yields 50 ms, 0 is raised to 1
// and yields 1000 ms, and 100 is cut to the frame rate of 40 and yields 25 ms.
TEST_F(ClientSlotsTest, UserinfoGivesRateAndSnapshotInterval) {
  // The client's address is not a LAN address, so the scope has to be wide enough to admit it.
  Cvar_Set("sv_networkScope", "2");
  struct Case {
    const char* info;
    int rate;
    int snapshotMsec;
  };
  const Case cases[] = {
      {"", 5000, 50},
      {"\\rate\\500\\snaps\\0", 1000, 1000},
      {"\\rate\\200000\\snaps\\100", 90000, 25},
      {"\\rate\\25000\\snaps\\20", 25000, 50},
  };
  FakeClient client{IpAddress(203, 0, 113, 9), 1};
  int slot = Connect(client);
  ASSERT_GE(slot, 0);
  client_t& admitted = SV_Client(slot);
  for (const Case& c : cases) {
    // Writing the slot's userinfo directly and calling SV_UserinfoChanged tests each case without
    // a new connection.
    T_strncpyz(admitted.userinfo, c.info, sizeof(admitted.userinfo));
    SV_UserinfoChanged(admitted);
    EXPECT_EQ(admitted.rate, c.rate) << c.info;
    EXPECT_EQ(admitted.snapshotMsec, c.snapshotMsec) << c.info;
  }
  // Before the next frame puts "sv_fps" 0 right, the interval uses the fallback rate.
  Cvar_Set("sv_fps", "0");
  T_strncpyz(admitted.userinfo, "\\snaps\\100", sizeof(admitted.userinfo));
  SV_UserinfoChanged(admitted);
  // 100 ms means ten snapshots a second: the fallback rate caps the 100 asked for.
  EXPECT_EQ(admitted.snapshotMsec, 100);

  Cvar_Set("sv_networkScope", "1");
  FakeClient lan{IpAddress(192, 168, 1, 5), 2};
  int lanSlot = Connect(lan, "\\rate\\3000");
  ASSERT_GE(lanSlot, 0);
  // A LAN client gets this rate whatever it asks for, here 3000, and the upper bound of 90000 does
  // not apply.
  EXPECT_EQ(SV_Client(lanSlot).rate, 99999);
}

TEST_F(ClientSlotsTest, FirstMessagesPrimeAndActivate) {
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  int slot = Connect(client);
  ASSERT_EQ(slot, 0);
  client_t& admitted = SV_Client(slot);
  client.Send([](msg_t*) {});
  EXPECT_EQ(admitted.state, CS_PRIMED);
  EXPECT_GE(admitted.gamestateMessageNum, 1);

  client.serverId = sv.serverId;
  client.messageAcknowledge = admitted.netchan.outgoingSequence - 1;
  // Both commands are new and in order, so both can run and the later time is the one kept.
  client.Move({sv.time - 10, sv.time});
  EXPECT_EQ(admitted.state, CS_ACTIVE);
  EXPECT_EQ(admitted.lastUsercmd.serverTime, sv.time);
  EXPECT_EQ(admitted.deltaMessage, -1) << "entering the world starts from a full snapshot";

  // Resent and out-of-order commands do not run again; counts out of range are ignored.
  int last = admitted.lastUsercmd.serverTime;
  // Neither time is later than the last one run, so both are skipped. The acknowledgement still
  // counts, and snapshots are now built against that message.
  client.Move({last - 5, last});
  EXPECT_EQ(admitted.lastUsercmd.serverTime, last);
  EXPECT_EQ(admitted.deltaMessage, client.messageAcknowledge);
  // A command later than the final one of its packet is skipped: last + 50 is passed over and last
  // + 20 runs.
  client.Move({last + 50, last + 20});
  EXPECT_EQ(admitted.lastUsercmd.serverTime, last + 20);
  client.Move({}, 0);
  EXPECT_TRUE(Logged(capture_, "cmdCount < 1"));
  // One command more than a packet may hold. The whole move is dropped, so the last time stays at
  // last + 20.
  client.Move(std::vector<int>(33, last + 100));
  EXPECT_TRUE(Logged(capture_, "cmdCount > MAX_PACKET_USERCMDS"));
  EXPECT_EQ(admitted.lastUsercmd.serverTime, last + 20);

  // An acknowledgement of a message never sent asks for no delta.
  client.messageAcknowledge = admitted.netchan.outgoingSequence + 5;
  client.Move({last + 200});
  EXPECT_EQ(admitted.deltaMessage, -1);
}

// Each command carries a number: an old one is skipped, the next one runs, and a gap means that a
// command was lost, for which the client is dropped.
TEST_F(ClientSlotsTest, ClientCommandsRunInOrderOnce) {
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  client_t& admitted = Enter(client);
  // Escape keeps the info string together as a single argument.
  client.Command("userinfo " + Cmd::Escape("\\name\\renamed\\password\\sekrit"));
  EXPECT_STREQ(admitted.name, "renamed");
  // The userinfo command held a password, and no log line may repeat it.
  for (const std::string& line : capture_.Lines()) {
    EXPECT_EQ(line.find("sekrit"), std::string::npos) << line;
  }
  // This number grows with each command queued for the client, so comparing it before and after
  // shows whether the game answered.
  int before = admitted.reliableSequence;
  client.Command("say hi");
  EXPECT_GT(admitted.reliableSequence, before) << "the game's print comes back";
  before = admitted.reliableSequence;
  // The userinfo command was 1 and "say hi" was 2, so this sends 2 again.
  client.Command("say again", client.commandSequence);
  EXPECT_EQ(admitted.reliableSequence, before) << "an old number is not run again";

  // Sends number 4 after 2. As 3 never arrived, the server drops the client.
  client.Command("say lost", client.commandSequence + 2);
  EXPECT_EQ(admitted.state, CS_ZOMBIE);
  EXPECT_TRUE(Logged(capture_, "Going to CS_ZOMBIE for renamed"));
}

TEST_F(ClientSlotsTest, FloodProtectionSparesTeamCommands) {
  Cvar_Set("sv_floodProtect", "1");
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  client_t& admitted = Enter(client);
  client.Command("say one");
  capture_.Clear();
  // No frame runs between the two commands, so the second comes too soon after the first. It is
  // ignored, but the client stays connected.
  client.Command("say two");
  EXPECT_TRUE(Logged(capture_, "client text ignored for c1^*: say"));
  capture_.Clear();
  client.Command("team red");
  client.Command("score");
  EXPECT_FALSE(Logged(capture_, "client text ignored"));
  EXPECT_EQ(admitted.state, CS_ACTIVE);
}

// The client claims to have received a command that the server has not sent yet. The server sets
// the acknowledgement back to its own last number and reads no further, so the move in the same
// packet does not run.
TEST_F(ClientSlotsTest, ABadReliableAcknowledgementEndsTheMessage) {
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  client_t& admitted = Enter(client);
  client.reliableAcknowledge = admitted.reliableSequence + 1;
  int last = admitted.lastUsercmd.serverTime;
  client.Move({last + 10});
  EXPECT_EQ(admitted.reliableAcknowledge, admitted.reliableSequence);
  EXPECT_EQ(admitted.lastUsercmd.serverTime, last);
}

TEST_F(ClientSlotsTest, OnlyAcceptedPacketsMoveTheClientsPort) {
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  client_t& admitted = Enter(client);
  // The copy keeps qport and host and changes the port, as happens when a router in between
  // assigns a new one.
  FakeClient moved = client;
  moved.address.port = htons(40000);
  moved.sequence = 1;  // already seen: the channel refuses it
  moved.Send([](msg_t*) {});
  EXPECT_EQ(admitted.netchan.remoteAddress.port, htons(27961));
  // Enter used 1 and 2, so client.sequence is 3 and this sends 4. A skipped number is accepted;
  // only old ones are refused.
  moved.sequence = client.sequence + 1;
  moved.Send([](msg_t*) {});
  EXPECT_EQ(admitted.netchan.remoteAddress.port, htons(40000));
  EXPECT_TRUE(Logged(capture_, "SV_PacketEvent: fixing up a translated port"));
}

// One client falls silent and the other leaves. The first must be timed out and its slot freed,
// the second has only its zombie time to wait for.
TEST_F(ClientSlotsTest, SilentClientsTimeOutAndZombiesAreFreed) {
  Cvar_Set("sv_timeout", "1");
  Cvar_Set("sv_zombietime", "1");
  FakeClient silent{IpAddress(10, 0, 0, 1), 1};
  Enter(silent);
  FakeClient leaving{IpAddress(10, 0, 0, 2), 2};
  client_t& departed = Enter(leaving);
  leaving.Command("disconnect");
  ASSERT_EQ(departed.state, CS_ZOMBIE);
  // At most 80 frames of 25 ms, or 2000 ms of server time, against limits of one second each. The
  // loop ends as soon as slot 0 is free.
  for (int i = 0; i < 80 && SV_Client(0).state != CS_FREE; ++i) SV_Frame(25);
  EXPECT_EQ(SV_Client(0).state, CS_FREE);
  EXPECT_TRUE(Logged(capture_, "Going to CS_ZOMBIE for c1"));
  EXPECT_EQ(departed.state, CS_FREE);
  EXPECT_TRUE(Logged(capture_, "Going from CS_ZOMBIE to CS_FREE for client 1"));
}

TEST_F(ClientSlotsTest, StrangersAreToldToDisconnect) {
  // No slot matches this address and qport, and the packet must not create one.
  FakeClient stranger{IpAddress(10, 0, 0, 9), 77};
  stranger.Send([](msg_t*) {});
  for (int i = 0; i < SV_MaxClients(); ++i) EXPECT_EQ(SV_Client(i).state, CS_FREE);
  // Outside the network scope nothing is even looked at.
  Cvar_Set("sv_networkScope", "0");
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  Connect(client);
  capture_.Clear();
  client.Send([](msg_t*) {});
  EXPECT_NE(SV_Client(0).state, CS_PRIMED);
}

TEST_F(ClientSlotsTest, PingsAverageTheAcknowledgedFrames) {
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  client_t& admitted = Enter(client);
  auto stateOf = [](int clientNum) {
    int32_t ping;
    // The game keeps player states in its own layout, so the ping is copied out of the raw bytes
    // at its offset.
    std::memcpy(&ping, SV_GameClientNum(clientNum) + SGame::kPlayerStatePingOffset, sizeof(ping));
    return ping;
  };
  auto acknowledge = [&](int sent, int acked, int frames) {
    // -1 marks a frame as not acknowledged, so only the frames filled in below count towards the
    // average.
    for (clientSnapshot_t& frame : admitted.frames) frame.messageAcked = -1;
    for (int i = 0; i < frames; ++i) {
      admitted.frames[i].messageSent = sent;
      admitted.frames[i].messageAcked = acked + i * 2;
    }
    // A frame of 0 ms works out the pings again without moving the clock.
    SV_Frame(0);
    return admitted.ping;
  };
  EXPECT_EQ(acknowledge(0, 0, 0), 999) << "nothing acknowledged";
  // The round trips are 40, 42 and 44 ms, which average 42.
  EXPECT_EQ(acknowledge(1000, 1040, 3), 42);
  EXPECT_EQ(stateOf(0), 42) << "the game sees it in the player state";
  // Here they are 998, 1000 and 1002 ms. The average of 1000 is cut to 999, the same value as for
  // no answer at all.
  EXPECT_EQ(acknowledge(1000, 1998, 3), 999) << "an average of 1000 ms";
}

TEST_F(ClientSlotsTest, TheFrameKeepsItsRateInBoundsAndItsFigures) {
  Cvar_Set("sv_fps", "5000");
  // The frame itself corrects the cvar, so the test reads the value back from it.
  SV_Frame(0);
  EXPECT_EQ(Cvar::GetValue("sv_fps"), "1000");
  Cvar_Set("sv_fps", "40");

  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  Enter(client);
  Cvar_Set("sv_showAverageBPS", "1");
  for (int i = 0; i < 20; ++i) SV_Frame(25);
  EXPECT_TRUE(Logged(capture_, "bpspc("));
  // The destructor does not reset this cvar, so it is switched off here.
  Cvar_Set("sv_showAverageBPS", "0");

  // The load figure waits for more than six blocks of 600 frames.
  EXPECT_EQ(svs.serverLoad, -1);
  for (int i = 0; i < 6 * 600; ++i) SV_Frame(0);
  EXPECT_EQ(svs.serverLoad, -1);
  for (int i = 0; i < 600; ++i) SV_Frame(0);
  EXPECT_GE(svs.serverLoad, 0);
}

TEST_F(ClientSlotsTest, ConfigstringsChangedWhileLoadingAreNotSentLater) {
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  client_t& admitted = Enter(client);
  int before = admitted.reliableSequence;
  // The state is set by hand so that the change falls into loading. The update made then uses the
  // change up, and the one after the return to SS_GAME finds nothing left to send.
  sv.state = SS_LOADING;
  SV_SetConfigstring(20, "while loading");
  SV_UpdateConfigstrings();
  sv.state = SS_GAME;
  SV_UpdateConfigstrings();
  EXPECT_EQ(admitted.reliableSequence, before);
  SV_SetConfigstring(20, "in game");
  SV_UpdateConfigstrings();
  EXPECT_EQ(admitted.reliableSequence, before + 1);
  // Commands sit in a ring of 256 entries, so the sequence number is masked to find the latest
  // one: 257 would be in entry 1.
  EXPECT_STREQ(admitted.reliableCommands[admitted.reliableSequence & 255], "cs 20 \"in game\"");
}

TEST_F(ClientSlotsTest, TheGameDropsAConnectedClient) {
  FakeClient client{IpAddress(10, 0, 0, 1), 1};
  client_t& admitted = Enter(client);
  Cmd::ExecuteCommandLine("kick 9", false);
  EXPECT_EQ(admitted.state, CS_ACTIVE) << "no such slot: nothing happens";
  Cmd::ExecuteCommandLine("kick 0", false);
  EXPECT_EQ(admitted.state, CS_ZOMBIE);
  // The reason is queued as the client's last reliable command and can still be read from the slot
  // after the drop.
  EXPECT_NE(std::string(admitted.reliableCommands[admitted.reliableSequence & 255]).find(
                "kicked by the game"),
            std::string::npos);
}

}  // namespace
