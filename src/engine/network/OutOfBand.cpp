/*
 * Assembles connectionless packets in a stack buffer and sends them straight to an address, with
 * no channel, sequence or retry. Text that is too long is discarded with a notice, never cut
 * short. The connect variant also compresses everything after its command word.
 */
#include "engine/network/OutOfBand.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"

namespace Net {

// Both sides are 12 bytes. If they differed, part of the command would be compressed or part of
// the info string left plain.
static_assert(kOOBHeaderLength + kCompressedCommand.size() == Huff::kPlainPrefix,
              "the compressed form starts right after the command word");

const std::string& OOBHeader() {
  static const std::string header(kOOBHeaderLength, '\xFF');
  return header;
}

void OutOfBandPrint(netsrc_t side, const netadr_t& to, std::string_view text) {
  uint8_t packet[kMaxMessageLength];
  // The limit is 32768 - 4 = 32764 bytes. Subtracting from the constant avoids a sum that could
  // wrap.
  if (text.size() > sizeof(packet) - kOOBHeaderLength) {
    Log::Notice("OutOfBandPrint: text of %i bytes is too long, discarded", int(text.size()));
    return;
  }
  std::memcpy(packet, OOBHeader().data(), kOOBHeaderLength);
  std::memcpy(packet + kOOBHeaderLength, text.data(), text.size());
  NET_SendPacket(side, kOOBHeaderLength + int(text.size()), packet, to);
}

void OutOfBandConnect(netsrc_t side, const netadr_t& to, std::string_view info) {
  uint8_t packet[kMaxMessageLength];
  const size_t plainLength = kOOBHeaderLength + kCompressedCommand.size();
  if (info.size() > sizeof(packet) - plainLength) {
    Log::Notice("OutOfBandConnect: text of %i bytes is too long, discarded", int(info.size()));
    return;
  }
  std::memcpy(packet, OOBHeader().data(), kOOBHeaderLength);
  std::memcpy(packet + kOOBHeaderLength, kCompressedCommand.data(), kCompressedCommand.size());
  std::memcpy(packet + plainLength, info.data(), info.size());
  msg_t message;
  MSG_Init(&message, packet, int(sizeof(packet)));
  message.cursize = int(plainLength + info.size());
  Huff_Compress(&message);
  // Huffman coding can lengthen unfavourable text, so input that passed the size check may still
  // not fit.
  if (message.overflowed) {
    Log::Notice("OutOfBandConnect: compressed text of %i bytes does not fit, discarded",
                int(info.size()));
    return;
  }
  NET_SendPacket(side, message.cursize, packet, to);
}

}  // namespace Net
