// Decodes arbitrary bytes the two ways packets arrive: a whole-message coded "connect" body, and a
// message read through the static message code. Storage is sized exactly, so any access outside
// it is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/network/Huffman.h"
#include "engine/network/Message.h"

namespace {

void DecompressAndRecode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> storage(data, data + size);
  msg_t msg;
  MSG_Init(&msg, storage.data(), int(size));
  msg.cursize = int(size);
  Huff_Decompress(&msg);
  if (msg.cursize > int(size)) std::abort();

  // Whatever came out must survive a round trip of its own.
  std::vector<uint8_t> plain(storage.begin(), storage.begin() + msg.cursize);
  std::vector<uint8_t> coded(plain.size() * 2 + 64);
  std::memcpy(coded.data(), plain.data(), plain.size());
  msg_t again;
  MSG_Init(&again, coded.data(), int(coded.size()));
  again.cursize = int(plain.size());
  Huff_Compress(&again);
  if (again.overflowed) return;
  Huff_Decompress(&again);
  if (again.cursize != int(plain.size()) ||
      std::memcmp(coded.data(), plain.data(), plain.size()) != 0) {
    std::abort();
  }
}

void ReadThroughStaticCode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> storage(data, data + size);
  msg_t msg;
  MSG_Init(&msg, storage.data(), int(size));
  msg.cursize = int(size);
  // The stream itself picks the next kind of read.
  for (int step = 0; step < 4096 && msg.readcount <= msg.cursize; ++step) {
    switch (MSG_ReadBits(&msg, 3)) {
      case 0:
        MSG_ReadString(&msg);
        break;
      case 1:
        MSG_ReadStringLine(&msg);
        break;
      case 2:
        MSG_ReadBigString(&msg);
        break;
      case 3: {
        uint8_t bytes[64];
        MSG_ReadData(&msg, bytes, int(1 + MSG_ReadBits(&msg, 6)));
        break;
      }
      case 4:
        MSG_ReadLong(&msg);
        break;
      case 5:
        MSG_ReadShort(&msg);
        break;
      case 6:
        MSG_ReadBits(&msg, -int(1 + MSG_ReadBits(&msg, 5)));
        break;
      default:
        MSG_ReadDelta(&msg, 0, 1 + MSG_ReadBits(&msg, 5));
        break;
    }
    if (msg.bit > int(size) * 8) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > size_t(Huff::kBufferSize)) return 0;
  DecompressAndRecode(data, size);
  ReadThroughStaticCode(data, size);
  return 0;
}
