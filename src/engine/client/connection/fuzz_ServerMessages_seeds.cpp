// The seed corpus of fuzz_ServerMessages: a gamestate with baselines, full and delta snapshots,
// server commands and an unrequested download block, written with the tests' message writers.
#include <string>
#include <vector>

#include "engine/client/tests/ServerMessageWriter.h"
#include "engine/core/tests/FuzzSupport.h"
#include "game/common/TestGame.h"

namespace {

// The target's framing: the state byte, then the message body.
std::string Seed(connstate_t state, ClientTest::ServerPacket& packet) {
  // The datagram begins with the netchan header, which is cut off here because the fuzz target
  // puts its own header, always with sequence 1, in front of the body.
  std::vector<uint8_t> datagram = packet.Datagram(1);
  // The target adds this byte to CA_CONNECTED modulo the number of states up to CA_ACTIVE, so the
  // offset comes back as the same state.
  return std::string(1, char(state - CA_CONNECTED)) +
         std::string(datagram.begin() + Net::kNetchanHeaderLength, datagram.end());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  // Must come before the first snapshot is written, so that player states are coded with the test
  // game's fields.
  MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));

  ClientTest::ServerPacket gamestate(0);
  ClientTest::WriteGamestate(gamestate.Body(), 3, "\\sv_serverid\\12\\sv_paks\\", 1,
                             {ClientTest::EntityAt(64, 10), ClientTest::EntityAt(65, 20)});
  FuzzSupport::WriteSeed(directory, "gamestate", Seed(CA_CONNECTED, gamestate));

  ClientTest::SnapshotContents full;
  full.serverTime = 1000;
  full.entities = {ClientTest::EntityAt(64, 10), ClientTest::EntityAt(65, 20),
                   ClientTest::EntityAt(70, 30)};
  ClientTest::ServerPacket first(0);
  ClientTest::WriteServerCommand(first.Body(), 1, "print \"hello\\n\"");
  ClientTest::WriteSnapshot(first.Body(), full, nullptr);
  FuzzSupport::WriteSeed(directory, "full-snapshot", Seed(CA_ACTIVE, first));

  ClientTest::SnapshotContents delta = full;
  delta.serverTime = 1050;
  // Counts back from the snapshot's own message: in message 1 it names message 0 as the reference.
  delta.delta = 1;
  // Against the full snapshot this takes each path of the entity merge: 64 changes from 10 to 11,
  // 65 is removed, 70 stays as it was, and 90 is new and has no state in the reference.
  delta.entities = {ClientTest::EntityAt(64, 11), ClientTest::EntityAt(70, 30),
                    ClientTest::EntityAt(90, 5)};
  ClientTest::ServerPacket second(1);
  ClientTest::WriteSnapshot(second.Body(), delta, &full);
  FuzzSupport::WriteSeed(directory, "delta-snapshot", Seed(CA_ACTIVE, second));

  ClientTest::ServerPacket download(0);
  // Block 0 also carries the size of the file, ahead of the length of its own data; both are 4, so
  // the one block holds the whole file.
  MSG_WriteByte(download.Body(), svc_download);
  MSG_WriteShort(download.Body(), 0);
  MSG_WriteLong(download.Body(), 4);
  MSG_WriteShort(download.Body(), 4);
  MSG_WriteData(download.Body(), "data", 4);
  FuzzSupport::WriteSeed(directory, "download", Seed(CA_ACTIVE, download));
  return 0;
}
