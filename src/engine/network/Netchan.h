// One side of a game connection over UDP: numbers every message, drops duplicates and packets that
// arrive out of order and counts the lost ones, splits long messages into fragments and puts them
// together again, and carries the client's qport so that the server finds the client behind a NAT
// that changed its port. It never retransmits; reliability is built above it.
//
// Wire format (little-endian, written and read in out-of-band mode):
//   sequence (4 bytes; bit 31 marks a fragment), qport (2 bytes, only from a client),
//   then for a fragment: start (2 bytes), length (2 bytes), the fragment's bytes;
//   otherwise the message's bytes.
// A message ends with the first fragment shorter than kFragmentSize, so one whose length is a
// multiple of it ends with an empty fragment. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/Cvar.h"
#include "engine/network/NetAddress.h"
#include "engine/network/Protocol.h"
#include "engine/network/UdpSockets.h"

struct msg_t;

namespace Net {

constexpr int kMaxPacketLength = 1400;  // the datagram buffer a netchan builds its packets in
constexpr int kFragmentSize = 1300;
constexpr uint32_t kFragmentBit = 1u << 31;
constexpr int kNetchanHeaderLength = 4;
// Storage a receiving message needs so that a reassembled message of the largest size fits
// behind its 4-byte sequence.
constexpr int kNetchanReceiveSize = kMaxMessageLength + kNetchanHeaderLength;

// "net_qport": the client's packets carry its low 16 bits.
extern Cvar::Cvar<int> qport;

}  // namespace Net

// Move-only. The two message buffers (Net::kMaxMessageLength each) are taken when the first
// message that needs them goes out or comes in in fragments, so that a channel that never sees one,
// or a client slot nobody uses, costs little.
struct netchan_t {
  netsrc_t sock{};      // NS_CLIENT writes the qport, NS_SERVER reads it
  int32_t dropped = 0;  // packets lost between the last accepted one and the one before it
  netadr_t remoteAddress{};
  int32_t qport = 0;
  int32_t incomingSequence = 0;  // of the last accepted message
  int32_t outgoingSequence = 0;  // of the next message to send
  int32_t fragmentSequence = 0;  // of the message being reassembled
  int32_t fragmentLength = 0;
  std::unique_ptr<uint8_t[]> fragmentBuffer;
  bool unsentFragments = false;  // a message is still going out in fragments
  int32_t unsentFragmentStart = 0;
  int32_t unsentLength = 0;
  std::unique_ptr<uint8_t[]> unsentBuffer;
};

void Netchan_Setup(netchan_t* chan, netsrc_t side, const netadr_t& remote, int qport);
// Sends a message whole, or its first fragment; over-long messages drop the game.
void Netchan_Transmit(netchan_t* chan, int length, const uint8_t* data);
// Sends the next fragment; call while unsentFragments is set, before any new message.
void Netchan_TransmitNextFragment(netchan_t* chan);
// Checks a received packet. True when a whole message is in the buffer, read position after the
// header; false when the packet is discarded or is only part of a message. A reassembled message
// is written into the message's own storage, which must hold maxsize bytes: it is delivered only
// when it fits with its sequence (Net::kNetchanReceiveSize for the largest message).
bool Netchan_Process(netchan_t* chan, msg_t* message);
