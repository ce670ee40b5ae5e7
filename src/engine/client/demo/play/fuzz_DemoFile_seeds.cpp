// The seed corpus of fuzz_DemoFile: demo files as the recorder writes them (a gamestate, full and
// delta snapshots, server commands, the end record) and one cut inside a record.
#include <string>
#include <vector>

#include "engine/client/demo/record/DemoFormat.h"
#include "engine/client/tests/ServerMessageWriter.h"
#include "engine/core/tests/FuzzSupport.h"
#include "game/common/TestGame.h"

namespace {

void AppendRecord(std::string& file, int32_t sequence, ClientTest::ServerPacket& packet) {
  const std::vector<uint8_t> datagram = packet.Datagram(sequence);
  uint8_t header[Demo::kRecordHeaderBytes];
  Demo::PutWord(header, sequence);
  Demo::PutWord(header + 4, int32_t(datagram.size()) - Net::kNetchanHeaderLength);
  file.append(reinterpret_cast<const char*>(header), sizeof(header));
  file.append(datagram.begin() + Net::kNetchanHeaderLength, datagram.end());
}

void AppendEnd(std::string& file) {
  uint8_t end[Demo::kRecordHeaderBytes];
  Demo::PutWord(end, Demo::kEndWord);
  Demo::PutWord(end + 4, Demo::kEndWord);
  file.append(reinterpret_cast<const char*>(end), sizeof(end));
}

entityState_t Entity(int number, float x) {
  entityState_t entity{};
  entity.number = number;
  entity.origin[0] = x;
  entity.modelindex = number % 7;
  return entity;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));

  std::string demo;
  ClientTest::ServerPacket gamestate(0);
  ClientTest::WriteGamestate(gamestate.Body(), 3, "\\sv_serverid\\12\\sv_paks\\", 0,
                             {Entity(64, 10), Entity(65, 20)});
  AppendRecord(demo, 9, gamestate);
  FuzzSupport::WriteSeed(directory, "gamestate-only", demo);

  ClientTest::SnapshotContents full;
  full.serverTime = 1000;
  full.entities = {Entity(64, 10), Entity(65, 20), Entity(70, 30)};
  ClientTest::ServerPacket first(0);
  ClientTest::WriteServerCommand(first.Body(), 4, "print \"hello\\n\"");
  ClientTest::WriteSnapshot(first.Body(), full, nullptr);
  AppendRecord(demo, 10, first);
  ClientTest::SnapshotContents previous = full;
  for (int32_t sequence = 11; sequence < 16; ++sequence) {
    ClientTest::SnapshotContents delta = previous;
    delta.serverTime += 50;
    delta.delta = 1;
    delta.entities[0].origin[0] += 1;
    ClientTest::ServerPacket packet(0);
    ClientTest::WriteSnapshot(packet.Body(), delta, &previous);
    AppendRecord(demo, sequence, packet);
    previous = delta;
  }
  FuzzSupport::WriteSeed(directory, "cut", demo.substr(0, demo.size() - 5));
  AppendEnd(demo);
  FuzzSupport::WriteSeed(directory, "game", demo);
  return 0;
}
