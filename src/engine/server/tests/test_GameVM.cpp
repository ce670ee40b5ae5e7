/*
 * Loads the test game as a module and checks what it and the server do to their shared state:
 * entity records, client slots, configstrings and reliable commands. The GameVMTest cases run once
 * per module type and begin with StartGame, because the game data they reach for exists only while
 * a game is loaded. The plain tests at the end need no game: they set up what they use by hand and
 * check the text of the commands that carry configstrings and translated prints.
 */
#include <gtest/gtest.h>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Configstrings.h"
#include "engine/server/ReliableCommands.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/tests/ServerTestSupport.h"

namespace {

using VMTest::ExpectDropStartingWith;
using VMTest::Logged;

// There is no SetUp that starts the game: each test calls StartGame itself, since one of them
// needs a different second argument.
class GameVMTest : public ServerTest::GameTest, public ::testing::WithParamInterface<int> {};

TEST_P(GameVMTest, TheGameLocatesItsDataAndSpawnsTheMapEntities) {
  StartGame(GetParam());
  EXPECT_EQ(sv.num_entities, ServerTest::kFirstMapEntity + ServerTest::kSpawnedEntities);
  sgameEntity_t* light = SV_GentityNum(ServerTest::kFirstMapEntity + 1);
  EXPECT_EQ(light->s.number, ServerTest::kFirstMapEntity + 1);
  EXPECT_EQ(light->linked, 1);
  EXPECT_FLOAT_EQ(light->s.origin[0], 100.0f);
  EXPECT_EQ(sv.configstrings[2], "testgame");
  EXPECT_EQ(sv.entityParsePoint, nullptr);
  EXPECT_TRUE(Logged(capture_, "Test game started with " +
                                   std::to_string(ServerTest::kSpawnedEntities) + " entities"));
}

TEST_P(GameVMTest, BotsTakeSlotsFromOneAndReadTheirCommands) {
  // With three slots and slot 0 kept for humans, two bots fit and the third is turned away.
  StartGame(GetParam(), 3);
  Cmd::ExecuteCommandLine("addbot alpha", false);
  ASSERT_EQ(SV_Client(1).state, CS_ACTIVE);
  EXPECT_TRUE(SV_IsActiveBot(SV_Client(1)));
  EXPECT_STREQ(SV_Client(1).name, "alpha");
  EXPECT_EQ(SV_Client(1).gentity, SV_GentityNum(1));
  Cmd::ExecuteCommandLine("addbot beta", false);
  EXPECT_TRUE(SV_IsActiveBot(SV_Client(2)));
  EXPECT_EQ(SV_Client(0).state, CS_FREE) << "slot 0 stays for humans";
  Cmd::ExecuteCommandLine("addbot gamma", false);
  EXPECT_TRUE(Logged(capture_, "addbot: no free slot"));

  SV_SendServerCommand(&SV_Client(1), "print \"hello\"");
  const float start = SV_GentityNum(1)->s.origin[0];
  gvm.RunFrame(100);
  // A bot has no network client to acknowledge commands, so the game reading them during its frame
  // must do it. Otherwise the ring would fill up and the bot would be dropped.
  EXPECT_EQ(SV_Client(1).reliableAcknowledge, SV_Client(1).reliableSequence);
  EXPECT_GT(SV_GentityNum(1)->s.origin[0], start) << "bots walk";

  SV_DropClient(SV_Client(1), "kicked");
  // A dropped bot frees its slot at once, unlike the client below that overflows its ring and
  // becomes a zombie first.
  EXPECT_EQ(SV_Client(1).state, CS_FREE);
}

TEST_P(GameVMTest, GameDataParametersAreChecked) {
  StartGame(GetParam());
  // Each row spoils one value and keeps acceptable ones for the other two. 448 and 116 are
  // accepted sizes; 440 and 112 show that slightly smaller records are refused even when divisible
  // by four.
  for (auto [entities, entitySize, playerStateSize] :
       {std::tuple{8193, 448, 116}, {-1, 448, 116}, {64, 250, 116}, {64, 440, 116},
        {64, 448, 601}, {64, 448, 16}, {64, 448, 112}}) {
    ExpectDropStartingWith([&] { gvm.LocateGameData(entities, entitySize, playerStateSize); },
                           "SV_LocateGameData: Invalid game data parameters");
  }
  // A larger record is allowed in itself, but 64 records of 1792 bytes take 114688 bytes, more
  // than the shared region offers, so the second check drops.
  ExpectDropStartingWith([&] { gvm.LocateGameData(64, 448 * 4, 116); },
                         "SV_LocateGameData: Shared memory region too small");
  // The refused calls must not block a later valid one.
  gvm.LocateGameData(70, 448, 116);
  EXPECT_EQ(sv.num_entities, 70);
}

TEST_P(GameVMTest, AfterShutdownTheGameDataIsGone) {
  StartGame(GetParam());
  SV_ShutdownGameProgs();
  EXPECT_FALSE(gvm.Loaded());
  ExpectDropStartingWith([] { SV_GentityNum(0); }, "SV_GentityNum: bad num 0");
  ExpectDropStartingWith([] { SV_GameClientNum(0); }, "SV_GameClientNum: bad num");
  // A second shutdown with no game loaded must pass without a drop.
  SV_ShutdownGameProgs();
}

TEST_P(GameVMTest, AFullReliableRingDropsTheClient) {
  StartGame(GetParam());
  client_t& client = SV_Client(0);
  client.state = CS_ACTIVE;
  client.netchan.remoteAddress.type = NA_LOOPBACK;
  // Nothing is acknowledged, so the ring is exactly full after the loop and still legal. One more
  // command would overwrite an unacknowledged one, which is why the client is dropped.
  for (int i = 0; i < kMaxReliableCommands; ++i) SV_AddServerCommand(client, "cmd");
  EXPECT_EQ(client.state, CS_ACTIVE);
  SV_AddServerCommand(client, "one too many");
  EXPECT_EQ(client.state, CS_ZOMBIE);
  // The newest command sits at the sequence number modulo the ring size. It is the overflow
  // notice, not the command that did not fit.
  EXPECT_NE(std::string(client.reliableCommands[client.reliableSequence % kMaxReliableCommands])
                .find("Server command overflow"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, GameVMTest, ::testing::Values(2, 3));

TEST(Configstrings, IndexesOutsideTheTableDrop) {
  // The two nearest indexes outside the valid range, one on each side.
  for (int index : {-1, kMaxConfigstrings}) {
    ExpectDropStartingWith([&] { SV_SetConfigstring(index, "x"); },
                           "SV_SetConfigstring: bad index " + std::to_string(index));
  }
}

TEST(Configstrings, LongTextsGoOutInPieces) {
  svs = serverStatic_t{};
  sv = server_t{};
  svs.clients.push_back(std::make_unique<client_t>());
  client_t& client = SV_Client(0);
  struct Case {
    std::size_t length;
    std::vector<std::pair<std::string, std::size_t>> pieces;
  };
  // A text of up to 990 characters fits in one cs command. Longer ones start with bcs0, end with
  // bcs2 and use bcs1 between: 2000 is 990 + 990 + 20, while 991 needs no middle piece.
  for (const Case& c : {Case{2000, {{"bcs0", 990}, {"bcs1", 990}, {"bcs2", 20}}},
                        Case{990, {{"cs", 990}}}, Case{991, {{"bcs0", 990}, {"bcs2", 1}}},
                        Case{0, {{"cs", 0}}}}) {
    // A fresh client starts again at sequence 0, so the count below belongs to this case alone.
    client = client_t{};
    SV_SetConfigstring(5, std::string(c.length, 'a').c_str());
    SV_SendConfigstring(5, client);
    ASSERT_EQ(client.reliableSequence, int(c.pieces.size())) << c.length;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      std::string expected =
          c.pieces[i].first + " 5 \"" + std::string(c.pieces[i].second, 'a') + "\"";
      // The sequence is raised before a command is stored, so the first one lands in entry 1.
      EXPECT_EQ(client.reliableCommands[i + 1], expected);
    }
  }
  client = client_t{};
  SV_SetConfigstring(6, "a\"b\\c");
  SV_SendConfigstring(6, client);
  // Quotes and backslashes get a backslash in front, so the text cannot end the quoted argument
  // early.
  EXPECT_STREQ(client.reliableCommands[1], "cs 6 \"a\\\"b\\\\c\"");
  // Removes the client made by hand, since svs is global and outlives the test.
  svs = serverStatic_t{};
}

TEST(TranslatedPrints, ArgumentsAreExpanded) {
  struct Case {
    const char* command;
    const char* expected;
  };
  // Arguments count from 1 after the format text. A placeholder needs its closing $, so $1 alone
  // stays as it is; $3$ stays because there is no third argument, and $$ gives a single $.
  for (const Case& c : {Case{"print_tr \"$1$ and $2t$\" a b", "a and b"},
                        Case{"print_tr \"$3$\" a b", "$3$"}, Case{"print_tr \"$$5\"", "$5"},
                        Case{"print_tr \"cost $1\" a", "cost $1"}}) {
    // A new capture for each case keeps the output of an earlier one from matching.
    TestSupport::CaptureTarget capture;
    SV_PrintTranslatedCommand(c.command);
    EXPECT_TRUE(Logged(capture, c.expected)) << c.command;
  }
}

}  // namespace
