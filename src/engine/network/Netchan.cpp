/*
 * Builds and parses the datagrams of a connection, keeping all state between calls in its
 * netchan_t. A short message leaves in one packet; a longer one is copied into the channel, and
 * the caller keeps asking for the next fragment until unsentFragments clears. All fragments of a
 * message carry the same sequence, so the outgoing counter moves on only after the last. The
 * receiving side gathers fragments in a second buffer and advances incomingSequence only when it
 * delivers a whole message, which is what lets later fragments of that message pass the sequence
 * check.
 */
#include "engine/network/Netchan.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/network/NetDebug.h"

namespace Net {

// Left at its default of -1, it would go out as 65535, because the header writer masks it to 16
// bits.
Cvar::Cvar<int> qport("net_qport",
                      "random 16-bit value used to uniquely identify clients behind NAT",
                      Cvar::NONE, -1);

namespace {

constexpr int kQportLength = 2;
constexpr int kFragmentHeaderLength = 4;

const char* SideName(const netchan_t& chan) { return chan.sock == NS_CLIENT ? "client" : "server"; }

bool TraceDrops() { return ShowDrop() != 0 || ShowPackets() != 0; }

// A packet under construction in a datagram buffer on the stack.
struct OutgoingPacket {
  // The message writes into this object's own buffer, so a copy of the object would still point at
  // the original. The largest packet, a client's full fragment, takes 4 + 2 + 4 + 1300 = 1310
  // bytes of the 1400.
  OutgoingPacket() {
    MSG_Init(&message, buffer, kMaxPacketLength);
    message.oob = true;
  }
  uint8_t buffer[kMaxPacketLength];
  msg_t message;
};

// Allocates on first use and leaves the bytes uninitialised, so only what has been copied in may
// be read. Later messages reuse the storage.
uint8_t* MessageBuffer(std::unique_ptr<uint8_t[]>& buffer) {
  if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(kMaxMessageLength);
  return buffer.get();
}

// The qport sent comes from the cvar, not from the channel's qport field.
void WriteHeader(const netchan_t& chan, msg_t* message, uint32_t sequenceWord) {
  MSG_WriteLong(message, int32_t(sequenceWord));
  if (chan.sock == NS_CLIENT) MSG_WriteShort(message, qport.Get() & 0xFFFF);
}

}  // namespace
}  // namespace Net

void Netchan_Setup(netchan_t* chan, netsrc_t side, const netadr_t& remote, int qport) {
  *chan = netchan_t{};
  chan->sock = side;
  chan->remoteAddress = remote;
  chan->qport = qport;
  // A fresh receiver stands at 0 and discards any sequence that is not higher, so the first
  // message must be number 1.
  chan->outgoingSequence = 1;
}

void Netchan_Transmit(netchan_t* chan, int length, const uint8_t* data) {
  if (length < 0 || length > Net::kMaxMessageLength) {
    Sys::Drop("Netchan_Transmit: length = %i", length);
  }
  // This rewinds the fragment position, so an unfinished fragmented message has to be sent to its
  // end before this call.
  chan->unsentFragmentStart = 0;
  // A length of exactly 1300 is fragmented too, because a full-size fragment never ends a message.
  // The data is copied because later fragments leave after this call has returned.
  if (length >= Net::kFragmentSize) {
    chan->unsentFragments = true;
    chan->unsentLength = length;
    std::memcpy(Net::MessageBuffer(chan->unsentBuffer), data, size_t(length));
    Netchan_TransmitNextFragment(chan);
    return;
  }
  Net::OutgoingPacket packet;
  Net::WriteHeader(*chan, &packet.message, uint32_t(chan->outgoingSequence));
  ++chan->outgoingSequence;
  MSG_WriteData(&packet.message, data, length);
  NET_SendPacket(chan->sock, packet.message.cursize, packet.buffer, chan->remoteAddress);
  if (Net::ShowPackets()) {
    Log::Notice("%s send %4i : s=%i ack=%i", Net::SideName(*chan), packet.message.cursize,
                chan->outgoingSequence - 1, chan->incomingSequence);
  }
}

// A message of 3000 bytes goes out as 1300, 1300 and 400; one of 2600 goes out as 1300, 1300 and
// 0. The highest start for the largest message is 32500, which still fits a signed 16-bit field.
void Netchan_TransmitNextFragment(netchan_t* chan) {
  int start = chan->unsentFragmentStart;
  int length = std::min(Net::kFragmentSize, chan->unsentLength - start);
  Net::OutgoingPacket packet;
  Net::WriteHeader(*chan, &packet.message, uint32_t(chan->outgoingSequence) | Net::kFragmentBit);
  MSG_WriteShort(&packet.message, start);
  MSG_WriteShort(&packet.message, length);
  MSG_WriteData(&packet.message, chan->unsentBuffer.get() + start, length);
  NET_SendPacket(chan->sock, packet.message.cursize, packet.buffer, chan->remoteAddress);
  if (Net::ShowPackets()) {
    Log::Notice("%s send %4i : s=%i fragment=%i,%i", Net::SideName(*chan), packet.message.cursize,
                chan->outgoingSequence, start, length);
  }
  chan->unsentFragmentStart += length;
  // Only a fragment shorter than the full size tells the receiver that the message is complete.
  if (chan->unsentFragmentStart == chan->unsentLength && length != Net::kFragmentSize) {
    chan->unsentFragments = false;
    ++chan->outgoingSequence;
  }
}

bool Netchan_Process(netchan_t* chan, msg_t* message) {
  // The address is turned into text at the first notice that needs it, so packets that log nothing
  // skip that work.
  const char* peer = nullptr;
  auto peerText = [&] {
    if (peer == nullptr) peer = NET_AdrToString(chan->remoteAddress);
    return peer;
  };
  // Never trust the received size beyond the storage.
  const int available = std::clamp(message->cursize, 0, std::max(message->maxsize, 0));
  message->oob = true;
  message->readcount = 0;
  message->bit = 0;

  // A server expects 6 bytes, a client 4, since only clients send a qport.
  int headerLength = Net::kNetchanHeaderLength + (chan->sock == NS_SERVER ? Net::kQportLength : 0);
  if (available < headerLength) {
    if (Net::TraceDrops()) Log::Notice("%s: Truncated packet of %i bytes", peerText(), available);
    return false;
  }
  uint32_t sequenceWord = uint32_t(MSG_ReadLong(message));
  bool fragmented = (sequenceWord & Net::kFragmentBit) != 0;
  int32_t sequence = int32_t(sequenceWord & ~Net::kFragmentBit);
  // Read only to step over it; the value is not compared here.
  if (chan->sock == NS_SERVER) MSG_ReadShort(message);

  int fragmentStart = 0;
  int fragmentLength = 0;
  if (fragmented) {
    if (available < headerLength + Net::kFragmentHeaderLength) {
      if (Net::TraceDrops()) Log::Notice("%s: Truncated packet of %i bytes", peerText(), available);
      return false;
    }
    fragmentStart = MSG_ReadShort(message);
    fragmentLength = MSG_ReadShort(message);
  }

  if (Net::ShowPackets()) {
    if (fragmented) {
      Log::Notice("%s recv %4i : s=%i fragment=%i,%i", Net::SideName(*chan), message->cursize,
                  sequence, fragmentStart, fragmentLength);
    } else {
      Log::Notice("%s recv %4i : s=%i", Net::SideName(*chan), message->cursize, sequence);
    }
  }

  // Equality covers duplicates. With bit 31 masked off, the sequence is never negative.
  if (sequence <= chan->incomingSequence) {
    if (Net::TraceDrops()) {
      Log::Notice("%s: Out-of-order packet %i at %i", peerText(), sequence, chan->incomingSequence);
    }
    return false;
  }
  // If 7 was the last accepted message and 10 arrives, 2 packets were lost.
  chan->dropped = sequence - (chan->incomingSequence + 1);
  if (chan->dropped > 0 && Net::TraceDrops()) {
    Log::Notice("%s: Dropped %i packets at %i", peerText(), chan->dropped, sequence);
  }

  if (!fragmented) {
    chan->incomingSequence = sequence;
    return true;
  }

  // A fragment with another sequence abandons the partial message and starts again at byte 0.
  if (sequence != chan->fragmentSequence) {
    chan->fragmentSequence = sequence;
    chan->fragmentLength = 0;
  }
  // A missed, repeated or overlapping fragment: what was put together so far stays.
  if (fragmentStart != chan->fragmentLength) {
    if (Net::TraceDrops()) Log::Notice("%s: Dropped a message fragment", peerText());
    return false;
  }
  // The length comes from the packet, so it is checked against the bytes received and the room
  // left. A negative one would turn into a huge count in the copy below.
  if (fragmentLength < 0 || message->readcount + fragmentLength > available ||
      chan->fragmentLength + fragmentLength > Net::kMaxMessageLength) {
    if (Net::TraceDrops()) Log::Notice("%s: illegal fragment length", peerText());
    return false;
  }
  std::memcpy(Net::MessageBuffer(chan->fragmentBuffer) + chan->fragmentLength,
              message->data + message->readcount, size_t(fragmentLength));
  chan->fragmentLength += fragmentLength;
  if (fragmentLength == Net::kFragmentSize) return false;

  // The sequence takes 4 bytes of the storage: a maxsize of 32768 holds at most 32764 message
  // bytes.
  if (chan->fragmentLength > message->maxsize - Net::kNetchanHeaderLength) {
    Log::Notice("%s: fragmentLength %i > msg->maxsize", peerText(), chan->fragmentLength);
    return false;
  }
  // The whole message replaces the packet, behind its sequence.
  for (int i = 0; i < Net::kNetchanHeaderLength; ++i) {
    message->data[i] = uint8_t(uint32_t(sequence) >> (8 * i));
  }
  std::memcpy(message->data + Net::kNetchanHeaderLength, chan->fragmentBuffer.get(),
              size_t(chan->fragmentLength));
  // The rebuilt packet has no qport, so reading resumes at byte 4 (bit 32) on a server as well,
  // whereas an unfragmented client packet resumes at byte 6.
  message->cursize = chan->fragmentLength + Net::kNetchanHeaderLength;
  message->readcount = Net::kNetchanHeaderLength;
  message->bit = Net::kNetchanHeaderLength * 8;
  chan->fragmentLength = 0;
  // From here on, late copies of this message's fragments fail the sequence check.
  chan->incomingSequence = sequence;
  return true;
}
