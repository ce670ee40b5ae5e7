// The seed corpus of fuzz_Huffman: a "connect" packet coded whole as clients send it, and
// messages written through the static message code.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"

namespace {

std::string Bytes(const msg_t& message) {
  // The explicit length keeps zero bytes in the packet, and the returned copy stays valid when a
  // caller's static buffer is reused.
  return std::string(reinterpret_cast<const char*>(message.data), std::size_t(message.cursize));
}

std::string CodedConnect(const std::string& info) {
  static uint8_t buffer[Net::kMaxMessageLength];
  // The literal is split because a hex escape takes in every hex digit after it, and the c of
  // connect is one.
  const std::string text =
      "\xff\xff\xff\xff"
      "connect \"" +
      info + "\"";
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  std::memcpy(buffer, text.data(), text.size());
  // memcpy bypasses the message writers, so the length is set by hand before coding.
  message.cursize = int(text.size());
  Huff_Compress(&message);
  return Bytes(message);
}

std::string WrittenMessage() {
  static uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  // No selectors are written: ReadThroughStaticCode takes its 3-bit choices from these same bits.
  MSG_WriteLong(&message, 42);
  MSG_WriteShort(&message, -3);
  MSG_WriteString(&message, "print \"hello\"\n");
  MSG_WriteBigString(&message, "cs 1 \\sv_hostname\\fuzz");
  MSG_WriteDelta(&message, 10, 11, 16);
  MSG_WriteBits(&message, 5, 3);
  return Bytes(message);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  FuzzSupport::WriteSeed(directory, "connect",
                         CodedConnect("\\protocol\\86\\qport\\1\\challenge\\123\\name\\player"));
  // Before coding this is 4 + 9 + 900 + 1 = 914 bytes.
  FuzzSupport::WriteSeed(directory, "connect_long", CodedConnect(std::string(900, 'a')));
  FuzzSupport::WriteSeed(directory, "written", WrittenMessage());
  return 0;
}
