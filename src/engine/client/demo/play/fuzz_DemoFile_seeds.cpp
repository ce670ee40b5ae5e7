// The seed corpus of fuzz_DemoFile: demo files as the recorder writes them (a gamestate, full and
// delta snapshots, server commands, the end record) and one cut inside a record.
#include <string>
#include <vector>

#include "engine/client/demo/tests/DemoFileWriter.h"
#include "engine/core/tests/FuzzSupport.h"
#include "game/common/TestGame.h"

// Grows a single demo string and saves it at three stages, so the order of the appends and the
// WriteSeed calls decides what each seed contains.
int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  // Installed before any packet is built, because snapshots carry the player state whose fields
  // this table describes.
  MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));

  std::string demo;
  ClientTest::ServerPacket gamestate(0);
  ClientTest::WriteGamestate(gamestate.Body(), 3, "\\sv_serverid\\12\\sv_paks\\", 0,
                             {ClientTest::EntityAt(64, 10), ClientTest::EntityAt(65, 20)});
  DemoTest::AppendPacket(demo, 9, gamestate);
  FuzzSupport::WriteSeed(directory, "gamestate-only", demo);

  ClientTest::SnapshotContents full;
  full.serverTime = 1000;
  full.entities = {ClientTest::EntityAt(64, 10), ClientTest::EntityAt(65, 20),
                   ClientTest::EntityAt(70, 30)};
  ClientTest::ServerPacket first(0);
  ClientTest::WriteServerCommand(first.Body(), 4, "print \"hello\\n\"");
  ClientTest::WriteSnapshot(first.Body(), full, nullptr);
  DemoTest::AppendPacket(demo, 10, first);
  ClientTest::SnapshotContents previous = full;
  // Adds five snapshots with sequences 11 to 15 and server times 1050 to 1250. Each is coded
  // against the one just before it, and the first entity moves one unit further each time.
  for (int32_t sequence = 11; sequence < 16; ++sequence) {
    ClientTest::SnapshotContents delta = previous;
    delta.serverTime += 50;
    delta.delta = 1;
    delta.entities[0].origin[0] += 1;
    ClientTest::ServerPacket packet(0);
    ClientTest::WriteSnapshot(packet.Body(), delta, &previous);
    DemoTest::AppendPacket(demo, sequence, packet);
    previous = delta;
  }
  // Removing five bytes leaves the last record shorter than its header promises. This is done
  // before AppendEnd, so the cut falls in a snapshot record and not in the end record.
  FuzzSupport::WriteSeed(directory, "cut", demo.substr(0, demo.size() - 5));
  DemoTest::AppendEnd(demo);
  FuzzSupport::WriteSeed(directory, "game", demo);
  return 0;
}
