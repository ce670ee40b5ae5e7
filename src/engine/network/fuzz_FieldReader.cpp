// Reads arbitrary bytes twice, with the fast field reader and with the message's own readers, and
// stops the process when the two disagree on a value or a position. The first bytes are the
// script of reads (width and kind); the rest is the message, over storage of exactly its size so
// that reads meet the end of the data and of the storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/network/FieldReader.h"
#include "engine/network/Message.h"

namespace {

constexpr std::size_t kScriptBytes = 24;

void Check(bool same) {
  if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= kScriptBytes || size > kScriptBytes + std::size_t(Net::kMaxMessageLength)) return 0;
  const uint8_t* script = data;
  std::vector<uint8_t> fastBytes(data + kScriptBytes, data + size);
  std::vector<uint8_t> referenceBytes = fastBytes;
  msg_t fast;
  msg_t reference;
  MSG_Init(&fast, fastBytes.data(), int(fastBytes.size()));
  MSG_Init(&reference, referenceBytes.data(), int(referenceBytes.size()));
  // The data may end before the storage does.
  fast.cursize = reference.cursize = int(fastBytes.size()) - script[0] % 4;

  FieldReader reader(&fast);
  for (int pass = 0; pass < 8; ++pass) {
    for (std::size_t i = 1; i < kScriptBytes; ++i) {
      int width = 1 + (script[i] >> 3);  // 1 to 32
      switch (script[i] & 7) {
        case 0:
          Check(reader.ReadByte() == MSG_ReadByte(&reference));
          break;
        case 1:
          Check(reader.ReadShort() == MSG_ReadShort(&reference));
          break;
        case 2:
          Check(reader.ReadLong() == MSG_ReadLong(&reference));
          break;
        case 3:
          Check(reader.ReadBits(-width) == MSG_ReadBits(&reference, -width));
          break;
        default:
          Check(reader.ReadBits(width) == MSG_ReadBits(&reference, width));
      }
      Check(reader.Bit() == reference.bit && reader.ReadCount() == reference.readcount);
    }
  }
  return 0;
}
