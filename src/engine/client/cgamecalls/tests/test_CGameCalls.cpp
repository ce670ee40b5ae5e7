// The cgame module's calls as the client serves them: the services probe stands in for the module
// and sends any message, and the calls' own logic is driven directly where no module is needed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/cgamecalls/ServerCommands.h"
#include "engine/client/cgamecalls/SnapshotCalls.h"
#include "engine/client/cgamecalls/tests/ProbeModule.h"
#include "engine/client/identity/IdentityKey.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/screen/Screen.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/server/KeyChallenge.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/ServerState.h"
#include "game/testmodules/ServicesProbe.h"

namespace {

using ClientTest::RendererCalls;
using Calls = std::vector<std::string>;
using ProbeModule::Encode;
using ProbeModule::Id;
using CGameCalls = ProbeModule::ProbeCGame;

// Sends the module's engine calls through the services probe and checks each encoded reply, the
// renderer calls it causes and the client state it leaves. A second fixture skips the module: it
// fills the snapshot, server command and user command rings by hand, then calls the functions that
// read them. The last fixture sends bad commands from a running server until the client drops. The
// tests share the globals cl, clc, cls and cgvm, so they set the fields they rely on first. An
// asynchronous message shows its effect after a further step.
TEST_F(CGameCalls, EachMinorReadsItsArgumentsAndAnswersInItsShape) {
  ClientTest::Script().models = {"*1"};
  ClientTest::Script().recordPermission = true;
  cl.snap.messageNum = 7;
  cl.snap.serverTime = 1234;
  cl.cmdNumber = 42;
  // One row per call: minor number, encoded arguments, whether it is synchronous, the exact reply
  // and the renderer calls expected in order. A lookup that fails still replies in its normal
  // shape, with 0, -1, false or an empty string. Minor 71 shows a size check: 2 by 1 at four bytes
  // a pixel needs 8 bytes, so 7 bytes answer 0 and the renderer is not called.
  const struct {
    uint32_t minor;
    std::string payload;
    bool sync;
    std::string reply;
    Calls calls;
  } cases[] = {
      {4, "", true, Encode(int32_t(7), int32_t(1234)), {}},
      {6, "", true, Encode(int32_t(42)), {}},
      {11, Encode(int32_t(3), std::string("a b")), true, Encode(std::string("\"a")), {}},
      {11, Encode(int32_t(0), std::string("a b")), true, Encode(std::string()), {}},
      {9, Encode(int32_t(-5)), true, Encode(false, std::string()), {}},
      {35, Encode(std::string("*1")), true, Encode(int32_t(1)), {"RegisterModel *1 sync"}},
      {36, Encode(std::string("s")), true, Encode(int32_t(0)), {"RegisterSkin s sync"}},
      {34,
       Encode(std::string("maps/other.bsp")),
       false,
       "",
       {"SetWorldVisData none async", "LoadWorld maps/other.bsp async"}},
      {56,
       Encode(std::string("a"), std::string("b"), std::string("1")),
       false,
       "",
       {"RemapShader a b 1 async"}},
      {29, Encode(std::string("x,y")), false, "", {"SetWhenTokens x,y async"}},
      {54,
       Encode(int32_t(2)),
       true,
       Encode(-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f),
       {"ModelBounds 2 sync"}},
      {60, Encode(std::string("a")), true, Encode(int32_t(7)), {"RegisterAnimation a sync"}},
      {63, Encode(int32_t(2)), true, Encode(int32_t(20)), {}},
      {64, Encode(int32_t(2)), true, Encode(int32_t(4)), {}},
      {65, "", true, Encode(int32_t(3)), {"RegisterVisTest sync"}},
      {67, Encode(int32_t(2)), true, Encode(0.5f), {}},
      {70, Encode(int32_t(5)), true, Encode(int32_t(10), int32_t(15)), {}},
      {71,
       Encode(std::vector<uint8_t>(8, 1), int32_t(2), int32_t(1)),
       true,
       Encode(int32_t(9)),
       {"GenerateTexture 2 1 sync"}},
      {71,
       Encode(std::vector<uint8_t>(7, 1), int32_t(2), int32_t(1)),
       true,
       Encode(int32_t(0)),
       {}},
      {72, "", true, Encode(int32_t(0)), {}},
      {83, Encode(int32_t(2)), true, Encode(int32_t(0)), {}},
      {85, Encode(int32_t(0), int32_t(128)), true, Encode(int32_t(-1)), {}},
      {62, Encode(int32_t(1), std::string("bone")), true, Encode(int32_t(-1)), {}},
      {58,
       Encode(CGame::Vec3{}, std::vector<CGame::Vec3>(2)),
       true,
       Encode(std::vector<uint8_t>(2, 0)),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minor);
    // The recorder accumulates over calls, so it is emptied for each row; otherwise the comparison
    // below would include the previous row's entries.
    RendererCalls().clear();
    EXPECT_EQ(Minor(c.minor, c.payload, c.sync), c.reply);
    if (!c.sync) Step("events");  // the asynchronous message is served before the next step
    EXPECT_EQ(RendererCalls(), c.calls);
    EXPECT_TRUE(cgvm.SyncMessagesAllowed()) << "restored after the call";
  }
}

TEST_F(CGameCalls, TheModulesValuesReachTheClient) {
  // The two integers and the float land in separate fields. Being asynchronous, the message has to
  // be followed by a step before the fields are read.
  Minor(8, Encode(int32_t(3), int32_t(4), 0.5f), false);
  Step("events");
  EXPECT_EQ(cl.cgameUserCmdValues[0], 3);
  EXPECT_EQ(cl.cgameUserCmdValues[1], 4);
  EXPECT_EQ(cl.cgameMouseScale, 0.5f);

  // The module sends a whole new mask, but the console bit belongs to the client. Sending 0 while
  // the console is open therefore leaves KEYCATCH_CONSOLE, and sending KEYCATCH_CGAME yields both
  // bits.
  cls.keyCatchers = KEYCATCH_CONSOLE;
  Minor(73, Encode(int32_t(0)), false);
  Step("events");
  EXPECT_EQ(cls.keyCatchers, KEYCATCH_CONSOLE) << "the console keeps its bit";
  Minor(73, Encode(int32_t(KEYCATCH_CGAME)), false);
  Step("events");
  EXPECT_EQ(cls.keyCatchers, KEYCATCH_CONSOLE | KEYCATCH_CGAME);

  // No step follows this call, so the command must already be queued when Minor returns. The
  // sequence goes up by one, and the new sequence, masked to the ring size, picks the slot that
  // holds the text.
  const int32_t before = clc.reliableSequence;
  Minor(0, Encode(std::string("say hello")));
  EXPECT_EQ(clc.reliableSequence, before + 1);
  EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (Net::kMaxReliableCommands - 1)],
               "say hello");
}

TEST_F(CGameCalls, ViolationsDropAndLeaveThePermissionAsItWas) {
  // The rows cover unknown minors and majors, a command buffer used before its setup, and
  // malformed arguments. Minor 6 takes none, so extra data is left unread; minor 5 needs a number,
  // so a payload that is too short ends early. The last row is well formed but asks for a snapshot
  // newer than the client has.
  const struct {
    std::string id;
    std::string payload;
    std::string drop;
  } cases[] = {
      {Id(0, 38), "", "drop: Bad CGame QVM syscall minor number: 38"},
      {Id(0, 14), "", "drop: Bad CGame QVM syscall minor number: 14"},
      {Id(0, 92), "", "drop: Bad CGame QVM syscall minor number: 92"},
      {Id(8, 0), "", "drop: Bad major game syscall number: 8"},
      {Id(7, 5), "", "drop: Bad CGame Command Buffer syscall minor number: 5"},
      {Id(7, 1), "", "drop: Command buffer for client was never set up"},
      {Id(0, 6), "00", "drop: Reader: Unread bytes at end of message"},
      {Id(0, 5), "0000", "drop: IPC: Unexpected end of message"},
      {Id(0, 5), Encode(int32_t(1)),
       "drop: CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Raw(c.id, c.payload), c.drop);
    // A drop leaves the handler by exception, so the permission has to be restored on that path
    // too. If it stayed off, the next synchronous message to the module would be refused.
    EXPECT_TRUE(cgvm.SyncMessagesAllowed());
  }
}

TEST_F(CGameCalls, ASynchronousSendInsideAnAsynchronousMessageDrops) {
  // The hook runs inside LoadWorld, while the asynchronous minor 34 is being handled. The focus
  // event it sends is synchronous, with id 12 (0xc in the text), and the engine refuses to wait on
  // the module from there.
  ClientTest::Script().onLoadWorld = [] { cgvm.CGameFocusEvent(true); };
  EXPECT_EQ(Minor(34, Encode(std::string("maps/x.bsp")), false),
            "drop: Attempting to send a SyncMessage while handling a Message or in VM toplevel "
            "with id: 0xc");
  EXPECT_TRUE(cgvm.SyncMessagesAllowed());
}

// The screen update inside the module's call: a nested one returns at once, and the messages
// follow the connection state.
TEST_F(CGameCalls, TheScreenUpdateSendsTheMessagesOfTheState) {
  // The frame counter is compared by difference, so earlier frames do not matter.
  const int begun = ClientTest::BegunFrames();
  Minor(1, "");
  EXPECT_EQ(ClientTest::BegunFrames(), begun + 1);
  EXPECT_EQ(Events(), (Calls{"engine 10 3084"})) << "state 1: the interface alone";

  CL_SetState(CA_ACTIVE);
  // Makes the probe answer message 3 by calling minor 1 itself, which asks for a screen update
  // while one is already running. The "raw " event is the empty reply to that inner call, and it
  // comes before message 10 because the module makes the call while still handling message 3.
  Step("onEngine", {"3", Id(0, 1), "", "1"});
  Cvar_Set("com_speeds", "1");
  // Zeroed first, so that the 1 expected below can only come from this update.
  rendererFrontEndMsec = 0;
  SCR_UpdateScreen();
  EXPECT_EQ(Events(), (Calls{"engine 3 5", "raw ", "engine 10 3084"}));
  EXPECT_EQ(ClientTest::BegunFrames(), begun + 2) << "the nested update returned at once";
  EXPECT_EQ(rendererFrontEndMsec, 1) << "com_speeds takes the times";
  Cvar_Set("com_speeds", "0");
  CL_SetState(CA_DISCONNECTED);

  Execute("updatescreen");
  EXPECT_EQ(ClientTest::BegunFrames(), begun + 3);
  // Begun and ended frames must stay paired, also after the refused nested update.
  EXPECT_EQ(ClientTest::EndedFrames(), ClientTest::BegunFrames());
}

TEST_F(CGameCalls, TheLevelsScreenUpdateReachesTheWaitingModule) {
  cl.gameState[0] = "\\mapname\\probe";
  // The module asks for a screen update while it is still handling message 1, its level start, so
  // the engine has to serve a call and send further messages before that message is finished.
  Step("onEngine", {"1", Id(0, 1), "", "1"});
  CL_InitCGame();
  // The size of the level start message: two 4-byte numbers, a block of 3120 bytes, then 1024
  // configstrings with 4 bytes each plus their text. Only string 0 has text, 14 characters, which
  // gives 8 + 3120 + 4096 + 14 = 7238.
  const std::size_t levelInit = 4 + 4 + 3120 + 1024 * 4 + cl.gameState[0].size();
  // The order matters: messages 3 and 10 arrive between message 1 and the empty reply, so the
  // update was drawn in full before the module went on.
  EXPECT_EQ(Events(), (Calls{"engine 1 " + std::to_string(levelInit), "engine 3 5",
                             "engine 10 3084", "raw "}));
  EXPECT_EQ(cls.state, CA_PRIMED);
  EXPECT_EQ(cl.mapname, "maps/probe.bsp");
}

TEST_F(CGameCalls, KeysOfNoKindSendNothing) {
  EXPECT_FALSE(cgvm.CGameKeyDownEvent({}, false));
  cgvm.CGameKeyUpEvent({});
  EXPECT_FALSE(cgvm.CGameKeyDownEvent({Keyboard::Key::Kind(5), 1}, false));
  EXPECT_TRUE(Events().empty());
  // A valid key does reach the probe, which shows that the silence above comes from the key check
  // and not from a module that hears nothing. The result is false because the probe does not take
  // the key.
  EXPECT_FALSE(cgvm.CGameKeyDownEvent({Keyboard::Key::Kind::KEYNUM, 13}, true));
  EXPECT_EQ(Events(), (Calls{"engine 4 9"}));
}

// The snapshot calls' numbers, the ring and the server commands delivered with each snapshot.
class SnapshotCalls : public ClientTest::ClientFixture {
 protected:
  // Starts each test with cleared client and connection state, since the rings and sequence
  // numbers are globals.
  SnapshotCalls() {
    CL_ClearState();
    CL_ClearConnection();
  }
  // Snapshot n stored in its slot, covering the server commands up to commandNum.
  void Store(int32_t n, int32_t commandNum, int entities = 0) {
    // The ring has 32 slots, so storing n replaces n - 32. The newest number, cl.snap.messageNum,
    // is not touched here; tests set it themselves.
    ClientSnapshot& entry = cl.snapshots[n & (Net::kPacketBackup - 1)];
    entry.valid = true;
    entry.messageNum = n;
    entry.serverTime = n * 50;
    entry.serverCommandNum = commandNum;
    entry.entities.assign(std::size_t(entities), entityState_t{});
  }
  void Command(int32_t n, const std::string& text) {
    std::snprintf(clc.serverCommands[n & (Net::kMaxReliableCommands - 1)],
                  sizeof(clc.serverCommands[0]), "%s", text.c_str());
    // The sequence is the highest number received, so it never goes down when an older command is
    // written again.
    clc.serverCommandSequence = std::max(clc.serverCommandSequence, n);
  }
  // The commands delivered with snapshot n, or the drop.
  std::string Get(int32_t n) {
    try {
      ::CGameCalls::SnapshotReply reply = ::CGameCalls::GetSnapshot(n);
      if (reply.info == nullptr) return "invalid";
      std::string text = "valid";
      for (std::size_t i = 0; i < reply.serverCommandCount; ++i) {
        text += " [" + reply.serverCommands[i] + "]";
      }
      return text;
    } catch (const Sys::DropErr& drop) {
      Sys::ForgetDrops();
      return "drop: " + drop.message();
    }
  }
};

TEST_F(SnapshotCalls, NumbersOutsideTheRingAnswerNotValid) {
  // Numbers 9 to 40 fill all 32 slots, so with 40 as the newest, 9 is the oldest still held.
  // Number -24 masks to slot 8, which holds 40; it must be refused rather than answered with 40's
  // data.
  for (int32_t n = 9; n <= 40; ++n) Store(n, 0);
  cl.snap.messageNum = 40;
  const struct {
    int32_t n;
    std::string answer;
  } cases[] = {
      {40, "valid"},   {41, "drop: CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum"},
      {9, "valid"},    {8, "invalid"},    // messageNum - 32
      {-1, "invalid"}, {-24, "invalid"},  // its slot holds 40
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Get(c.n), c.answer);
  }
  // With 5 as the newest, -1 is just 6 behind and passes the age check. It masks to slot 31, so
  // what rejects it is the stored number, 31.
  cl.snap.messageNum = 5;
  Store(5, 0);
  Store(31, 0);
  EXPECT_EQ(Get(-1), "invalid") << "slot 31 holds another number";
}

TEST_F(SnapshotCalls, EachServerCommandGoesOnceInOrder) {
  Command(1, "print \"one\"");
  Command(2, "cs 5 five");
  Command(3, "popup menu");
  Command(4, "print \"four\"");
  // Snapshot n covers commands up to n. A snapshot delivers the commands after the mark,
  // lastExecutedServerCommand, up to its own number and then moves the mark there. Get(1) delivers
  // 1, Get(3) handles 2 and 3, and after Get(2) has set the mark back to 2, Get(4) handles 3 and
  // 4.
  for (int32_t n = 1; n <= 4; ++n) Store(n, n);
  cl.snap.messageNum = 4;
  EXPECT_EQ(Get(1), "valid [print \"one\"]");
  EXPECT_EQ(Get(3), "valid [cs 5 five]") << "popup is consumed";
  EXPECT_EQ(cl.gameState[5], "five");
  EXPECT_EQ(Get(3), "valid") << "nothing new";
  EXPECT_EQ(Get(2), "valid") << "an older snapshot moves the mark back";
  EXPECT_EQ(Get(4), "valid [print \"four\"]");
  EXPECT_EQ(clc.lastExecutedServerCommand, 4);

  // The snapshot now claims command 5, but the highest received is 4.
  Store(4, 5);
  EXPECT_EQ(Get(4), "drop: CL_FillServerCommand: requested a command not received");
  // With the mark at 0 the first command wanted is 1, while 300 is the newest. The ring holds 64,
  // so 1 is long overwritten. In a live game that is a drop; in a demo the mark jumps to 300, and
  // even command 300, still in its slot, is not delivered.
  clc.lastExecutedServerCommand = 0;
  Command(300, "print \"late\"");
  Store(4, 300);
  EXPECT_EQ(Get(4), "drop: CL_FillServerCommand: a reliable command was cycled out");
  clc.demoplaying = true;
  EXPECT_EQ(Get(4), "valid") << "a demo's gap delivers nothing";
  EXPECT_EQ(clc.lastExecutedServerCommand, 300);
}

TEST_F(SnapshotCalls, UserCommandsOfTheRing) {
  // The ring holds 64 commands, so with 100 as the newest, 37 is the oldest available. Number 36
  // shares slot 36 with 100: it is refused, and the output is zeroed instead of keeping the 777
  // read before.
  cl.cmdNumber = 100;
  cl.cmds[100 & 63].serverTime = 777;
  usercmd_t cmd{};
  EXPECT_TRUE(::CGameCalls::GetUserCmd(100, cmd));
  EXPECT_EQ(cmd.serverTime, 777);
  EXPECT_FALSE(::CGameCalls::GetUserCmd(36, cmd));
  EXPECT_EQ(cmd.serverTime, 0);
  EXPECT_TRUE(::CGameCalls::GetUserCmd(37, cmd));
  try {
    ::CGameCalls::GetUserCmd(101, cmd);
    ADD_FAILURE() << "no drop";
  } catch (const Sys::DropErr& drop) {
    Sys::ForgetDrops();
    EXPECT_EQ(drop.message(), "CL_GetUserCmd: 101 >= 100");
  }
}

// The server's commands before the module sees them.
TEST_F(SnapshotCalls, ServerCommandsTheEngineTakesFirst) {
  // The rows run in order on the same client state, and the last three depend on it: bcs0 starts a
  // long configstring, bcs1 adds to it, and bcs2 completes it and passes it on as one cs command.
  const struct {
    std::string command;
    std::string result;  // "drop: …", or whether it passes and what passes
  } cases[] = {
      {"cs -1 x", "drop: CL_ConfigstringModified: bad index -1"},
      {"cs 1024 x", "drop: CL_ConfigstringModified: bad index 1024"},
      {"cs 5", "drop: CL_ConfigstringModified: wrong command received"},
      {"cs 7 seven", "pass cs 7 seven"},
      {"disconnect", "drop: ^3Server disconnected:\n^7(reason unknown)"},
      {"disconnect \"kicked out\"", "drop: ^3Server disconnected:\n^7kicked out"},
      {"popup menu", "consumed"},
      {"", "consumed"},
      {"print \"hi\"", "pass print \"hi\""},
      {"bcs0 5 abc", "consumed"},
      {"bcs1 5 def", "consumed"},
      {"bcs2 5 ghi", "pass cs 5 abcdefghi\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Preset to the command, so that text the handler does not rewrite still shows in the result.
    std::string output = c.command;
    std::string result;
    try {
      result = CL_HandleServerCommand(c.command, output) ? "pass " + output : "consumed";
    } catch (const Sys::DropErr& drop) {
      Sys::ForgetDrops();
      result = "drop: " + drop.message();
    }
    EXPECT_EQ(result, c.result);
  }
  EXPECT_EQ(cl.gameState[5], "abcdefghi");
  EXPECT_EQ(cl.gameState[7], "seven");

  // Too big for the buffer.
  std::string output;
  CL_HandleServerCommand("bcs0 5 x", output);
  // One piece of 4000 characters still fits. The next command would bring the text to about 12000,
  // past the limit, and must drop instead of being cut.
  const std::string piece(4000, 'p');
  EXPECT_FALSE(CL_HandleServerCommand("bcs1 5 " + piece, output));
  try {
    CL_HandleServerCommand("bcs1 5 " + piece + piece, output);
    ADD_FAILURE() << "no drop";
  } catch (const Sys::DropErr& drop) {
    Sys::ForgetDrops();
    EXPECT_EQ(drop.message(), "bcs exceeded BIG_INFO_STRING");
  }

  cl.cmds[3].serverTime = 9;
  EXPECT_TRUE(CL_HandleServerCommand("map_restart", output));
  EXPECT_EQ(cl.cmds[3].serverTime, 0) << "the user commands are cleared";
}

TEST_F(SnapshotCalls, AKeyChallengeIsAnsweredWithItsCleartext) {
  // The server encrypts a random text for the client's public key, and only the matching private
  // key recovers it. The reply must carry exactly that cleartext to prove the client's identity.
  const KeyChallenge challenge = SV_GenerateKeyChallenge(CL_PublicKeyHex());
  ASSERT_EQ(challenge.result, 1);
  std::string output;
  const int32_t before = clc.reliableSequence;
  EXPECT_FALSE(CL_HandleServerCommand("pubkey_decrypt " + challenge.ciphertext, output));
  ASSERT_EQ(clc.reliableSequence, before + 1);
  EXPECT_EQ(std::string(clc.reliableCommands[clc.reliableSequence & 63]),
            "pubkey_identify " + challenge.cleartext);

  // A short ciphertext, one that is not hexadecimal and a missing one are all ignored: no reply
  // and no drop, so the sequence stays where the good challenge left it.
  for (const char* bad : {"pubkey_decrypt 1234abcd", "pubkey_decrypt zz", "pubkey_decrypt"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CL_HandleServerCommand(bad, output));
    EXPECT_EQ(clc.reliableSequence, before + 1) << "nothing sent";
  }
}

TEST_F(SnapshotCalls, AMapNameIsCutToTheMapField) {
  cl.gameState[0] = "\\mapname\\" + std::string(70, 'm');
  // The name is cut to 63 characters, 5 for "maps/" and 58 of the 70 given, and the extension is
  // lost as well. Only the name is checked, not how CL_InitCGame ends.
  Guarded(CL_InitCGame);
  EXPECT_EQ(cl.mapname, "maps/" + std::string(58, 'm'));
}

TEST_F(SnapshotCalls, TheBindingTeamRunsTheTeamsConfigurationWhenItChanges) {
  // Team 2 is its own binding team. Team 0 uses binding team 3, while p_team still records 0.
  // Number 7 also ends at binding team 3.
  CL_SetBindingTeam(2);
  EXPECT_EQ(Keyboard::GetBindingTeam(), 2);
  EXPECT_EQ(Cvar::GetValue("p_team"), "2");
  CL_SetBindingTeam(0);
  EXPECT_EQ(Keyboard::GetBindingTeam(), 3);
  EXPECT_EQ(Cvar::GetValue("p_team"), "0");
  CL_SetBindingTeam(7);
  EXPECT_EQ(Keyboard::GetBindingTeam(), 3);
}

}  // namespace

// Malformed commands from the real listen server reach the engine in the snapshots the module
// reads: each ends the connection with a fresh module for the menus and the reason as the error.
class MalformedServerCommands : public ClientTest::ClientFixture {};

TEST_F(MalformedServerCommands, DropToTheMenusWithAFreshModule) {
  // The overflow is built from ten pieces of 900 characters, 9000 in all, so that the total is too
  // long although each command is of moderate size.
  const std::string piece(900, 'p');
  std::vector<std::string> overflow = {"bcs0 5 x"};
  for (int i = 0; i < 10; ++i) overflow.push_back("bcs1 5 " + piece);
  const struct {
    std::vector<std::string> commands;
    std::string drop;
  } cases[] = {
      {{"cs -1 x"}, "CL_ConfigstringModified: bad index -1"},
      {{"cs 1024 x"}, "CL_ConfigstringModified: bad index 1024"},
      {{"cs 5"}, "CL_ConfigstringModified: wrong command received"},
      {overflow, "bcs exceeded BIG_INFO_STRING"},
      {{"disconnect \"go away\""}, "^3Server disconnected:\n^7go away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    drops_.clear();
    StartMap();
    // The commands are sent once the client is active, when its module reads snapshots and so
    // meets them on the normal path.
    ASSERT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
    for (const std::string& command : c.commands) SV_SendServerCommandText(&SV_Client(0), command);
    ASSERT_TRUE(FramesUntil([&] { return !drops_.empty(); }));
    EXPECT_EQ(drops_[0], c.drop);
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    EXPECT_TRUE(cgvm.IsLoaded()) << "a fresh module for the menus";
    // The error text gets its own "^3" in front, so the disconnect row, whose reason already
    // starts with that code, carries it twice.
    EXPECT_EQ(Cvar::GetValue("com_errorMessage"), "^3" + c.drop);
  }
}
