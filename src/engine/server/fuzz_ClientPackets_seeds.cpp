// The seed corpus of fuzz_ClientPackets: the queries and the coded "connect" a stranger sends, and
// sequenced packets of the connected clients with client commands and moves, written with the
// engine's message writer the way the test client writes them.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"
#include "engine/network/Protocol.h"

namespace {

// The target's framing: the sender (0 local, 1 LAN client, 2 stranger) and its flags byte.
constexpr char kLocal = 0;
constexpr char kLan = 1;
constexpr char kStranger = 2;
constexpr char kFrameAndFixedChannel = 7;  // a frame after it, any sequence, the sender's qport
constexpr char kPlain = 0;

std::string Framed(char sender, char flags, const msg_t& packet) {
  return std::string{sender, flags} +
         std::string(reinterpret_cast<const char*>(packet.data), std::size_t(packet.cursize));
}

std::string Query(char sender, const std::string& text) {
  return std::string{sender, kPlain} + "\xff\xff\xff\xff" + text;
}

std::string CodedConnect() {
  static uint8_t buffer[Net::kMaxMessageLength];
  const std::string text =
      "\xff\xff\xff\xff"
      "connect \"\\protocol\\86\\qport\\9\\name\\seed\"";
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  std::memcpy(buffer, text.data(), text.size());
  message.cursize = int(text.size());
  Huff_Compress(&message);
  return Framed(kStranger, kPlain, message);
}

std::string Sequenced(char sender, bool withMove) {
  static uint8_t body[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, body, sizeof(body));
  MSG_WriteLong(&message, 0);  // server id
  MSG_WriteLong(&message, 0);  // message acknowledge
  MSG_WriteLong(&message, 0);  // reliable acknowledge
  MSG_WriteByte(&message, clc_clientCommand);
  MSG_WriteLong(&message, 1);
  MSG_WriteString(&message, "userinfo \"\\name\\seed\\rate\\25000\"");
  MSG_WriteByte(&message, clc_clientCommand);
  MSG_WriteLong(&message, 2);
  MSG_WriteString(&message, "download map-fuzz_1.0.cvk");
  if (withMove) {
    MSG_WriteByte(&message, clc_move);
    MSG_WriteByte(&message, 2);  // commands
    for (int32_t time : {100, 120}) {
      MSG_WriteBits(&message, 0, 1);  // absolute time
      MSG_WriteBits(&message, time, 32);
      MSG_WriteBits(&message, 1, 1);  // changed
      for (int i = 0; i < 3; ++i) MSG_WriteDelta(&message, 0, 1000 * i, 16);
      for (int i = 0; i < 7; ++i) MSG_WriteDelta(&message, 0, 20, 8);
      MSG_WriteDelta(&message, 0, 1, 3);
    }
  }
  MSG_WriteByte(&message, clc_EOF);

  static uint8_t datagram[Net::kMaxMessageLength];
  msg_t packet;
  MSG_Init(&packet, datagram, sizeof(datagram));
  packet.oob = true;
  MSG_WriteLong(&packet, 1);   // sequence
  MSG_WriteShort(&packet, 0);  // qport: the target puts the sender's in
  MSG_WriteData(&packet, body, message.cursize);
  return Framed(sender, kFrameAndFixedChannel, packet);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  FuzzSupport::WriteSeed(directory, "getstatus", Query(kStranger, "getstatus xyz"));
  FuzzSupport::WriteSeed(directory, "getinfo", Query(kLan, "getinfo abc"));
  FuzzSupport::WriteSeed(directory, "getchallenge", Query(kStranger, "getchallenge"));
  FuzzSupport::WriteSeed(directory, "rconinfo", Query(kStranger, "rconinfo"));
  FuzzSupport::WriteSeed(directory, "rcon", Query(kLan, "rcon secret status"));
  FuzzSupport::WriteSeed(directory, "disconnect", Query(kLan, "disconnect"));
  FuzzSupport::WriteSeed(directory, "connect", CodedConnect());
  FuzzSupport::WriteSeed(directory, "local_commands", Sequenced(kLocal, false));
  FuzzSupport::WriteSeed(directory, "lan_move", Sequenced(kLan, true));
  return 0;
}
