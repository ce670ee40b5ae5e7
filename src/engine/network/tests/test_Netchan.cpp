// Two netchans, a client's and a server's, talk through the engine's real IPv4 socket on loopback.
// Every datagram is read back from the socket and handed on by the test, which drops, repeats and
// reorders them deterministically.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/System.h"
#include "engine/core/tests/AllocationCounter.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/Netchan.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

using Datagram = std::vector<uint8_t>;

// The same length and seed give the same bytes on every platform, because the output of mt19937 is
// fixed by the standard, so a failure can be repeated exactly. Only the low eight bits of each
// random number are kept.
std::vector<uint8_t> Pattern(int length, uint32_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  std::mt19937 random(seed);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

// Matches any part of a line, so a caller can leave out whatever surrounds the text it looks for.
// The lines are held in a local so that begin() and end() belong to the same container.
bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  std::vector<std::string> lines = capture.Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class NetchanTest : public ::testing::Test {
 protected:
  // Both channels get the engine's own address as their remote, so whatever either one sends comes
  // back to the one socket. The test, not the address, decides which channel processes a datagram.
  void SetUp() override {
    network_ = std::make_unique<NetTest::ScopedNetwork>(
        std::map<std::string, std::string>{{"net_enabled", "1"}});
    // 4242 is 0x1092, which is why the hand-built headers in MalformedHeadersAreDiscarded hold
    // 0x92, 0x10 after the sequence.
    Cvar_Set("net_qport", "4242");
    netadr_t self = NetTest::SelfIpv4();
    client_ = std::make_unique<netchan_t>();
    server_ = std::make_unique<netchan_t>();
    Netchan_Setup(client_.get(), NS_CLIENT, self, 4242);
    Netchan_Setup(server_.get(), NS_SERVER, self, 4242);
  }
  // showdrop is switched on by single tests and is not among the settings handed to ScopedNetwork,
  // so it is put back here. Without the reset, network_ would go last, after both channels, since
  // members are destroyed in reverse order.
  void TearDown() override {
    Cvar_Set("showdrop", "0");
    network_.reset();
  }

  // Sends a whole message from the client, fragments included, and collects its datagrams.
  std::vector<Datagram> SendFromClient(const std::vector<uint8_t>& message) {
    // This puts one datagram on the wire: the whole message if it is shorter than a fragment,
    // otherwise the first fragment. Each datagram is collected before the next is sent, so their
    // order is certain and the socket's buffer never has to hold a whole message.
    Netchan_Transmit(client_.get(), int(message.size()), message.data());
    std::vector<Datagram> sent{Collect()};
    // For 2600 bytes the loop runs twice, for the second 1300 bytes and then for an empty
    // fragment. A fragment shorter than 1300 bytes ends a message, so an exact multiple needs the
    // empty one.
    while (client_->unsentFragments) {
      Netchan_TransmitNextFragment(client_.get());
      sent.push_back(Collect());
    }
    return sent;
  }

  // The next datagram from the socket.
  Datagram Collect() {
    NetTest::Packet packet(Net::kMaxPacketLength + 1);
    if (!NetTest::ReceiveWithin(packet)) {
      // The ASSERT macros can't be used in a function that returns a value. The failure is
      // recorded and an empty datagram stands in for the missing one.
      ADD_FAILURE() << "no datagram arrived";
      return {};
    }
    return Datagram(packet.storage.begin(), packet.storage.begin() + packet.msg.cursize);
  }

  // Hands a datagram to the server; the message body when it completes one.
  std::optional<std::vector<uint8_t>> Deliver(const Datagram& datagram) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. The buffer is reused, so bytes of earlier datagrams stay behind cursize and only
    // cursize tells where this one ends.
    if (!datagram.empty()) std::memcpy(receive_.storage.data(), datagram.data(), datagram.size());
    receive_.msg.cursize = int(datagram.size());
    // nullopt covers both a discarded datagram and a fragment that leaves its message unfinished.
    // It is distinct from an empty vector, which is a delivered message of length zero.
    if (!Netchan_Process(server_.get(), &receive_.msg)) return std::nullopt;
    // The body is found through readcount because its place differs: 6 for a whole client packet,
    // 4 once fragments were reassembled in this same buffer.
    const uint8_t* body = receive_.storage.data() + receive_.msg.readcount;
    const uint8_t* end = receive_.storage.data() + receive_.msg.cursize;
    return std::vector<uint8_t>(body, end);
  }

  std::unique_ptr<NetTest::ScopedNetwork> network_;
  std::unique_ptr<netchan_t> client_;
  std::unique_ptr<netchan_t> server_;
  // Must have room for the largest message plus the four bytes of sequence in front of it, since
  // reassembly writes its result back here.
  NetTest::Packet receive_{Net::kNetchanReceiveSize};
};

// The lengths sit on both sides of the 1300-byte limit: 1299 goes out whole, 1300 already becomes
// a full fragment and an empty one. All cases run over the same two channels, so state left by one
// message would spoil the next.
TEST_F(NetchanTest, MessagesOfEverySizeArriveWhole) {
  struct Case {
    int length;
    std::vector<int> fragments;  // empty: one unfragmented packet
  };
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {1299, {}},
      {1300, {1300, 0}},
      {1301, {1300, 1}},
      {2600, {1300, 1300, 0}},
      {2601, {1300, 1300, 1}},
      {Net::kMaxMessageLength, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> message = Pattern(c.length, uint32_t(c.length));
    // Read before sending, because the number goes up by one for each message, however many
    // datagrams it takes.
    int sequence = client_->outgoingSequence;
    std::vector<Datagram> datagrams = SendFromClient(message);
    EXPECT_EQ(client_->outgoingSequence, sequence + 1);
    if (c.length < Net::kFragmentSize) {
      ASSERT_EQ(datagrams.size(), 1u);
      EXPECT_EQ(int(datagrams[0].size()), 4 + 2 + c.length);
    } else if (!c.fragments.empty()) {
      // The largest message leaves its fragment list empty too, but is not shorter than a
      // fragment, so it falls through to the check by count below.
      ASSERT_EQ(datagrams.size(), c.fragments.size());
      for (size_t i = 0; i < datagrams.size(); ++i) {
        // Four bytes of sequence, two of qport, then two each for the fragment's start and length.
        EXPECT_EQ(int(datagrams[i].size()), 4 + 2 + 4 + c.fragments[i]);
      }
    } else {
      // 32768 / 1300 is 25, plus one for the remaining 268 bytes, makes 26 datagrams.
      EXPECT_EQ(datagrams.size(), size_t(Net::kMaxMessageLength / Net::kFragmentSize + 1));
    }
    std::optional<std::vector<uint8_t>> delivered;
    for (size_t i = 0; i < datagrams.size(); ++i) {
      delivered = Deliver(datagrams[i]);
      // Only the last datagram may complete the message; an earlier success would mean a partial
      // body was handed out.
      EXPECT_EQ(delivered.has_value(), i + 1 == datagrams.size());
    }
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(*delivered, message);
    EXPECT_EQ(server_->incomingSequence, sequence);
    EXPECT_EQ(server_->dropped, 0);
    // Unfragmented messages start after sequence and qport; reassembled ones after the sequence.
    EXPECT_EQ(receive_.msg.readcount, c.length < Net::kFragmentSize ? 6 : 4);
  }
}

// 2000 bytes make fragments of 1300 and 700, so a single call for the next fragment finishes the
// message. Deliver can't be used here, as it feeds the server's channel.
TEST_F(NetchanTest, ServerPacketsCarryNoQport) {
  std::vector<uint8_t> message = Pattern(2000, 7);
  Netchan_Transmit(server_.get(), int(message.size()), message.data());
  std::vector<Datagram> datagrams{Collect()};
  Netchan_TransmitNextFragment(server_.get());
  datagrams.push_back(Collect());
  EXPECT_EQ(datagrams[0].size(), 4u + 4 + 1300);
  std::optional<std::vector<uint8_t>> delivered;
  for (const Datagram& d : datagrams) {
    std::memcpy(receive_.storage.data(), d.data(), d.size());
    receive_.msg.cursize = int(d.size());
    if (Netchan_Process(client_.get(), &receive_.msg)) {
      delivered.emplace(receive_.storage.begin() + 4,
                        receive_.storage.begin() + receive_.msg.cursize);
      EXPECT_EQ(receive_.msg.readcount, 4);
      // The bit position has to agree with readcount, four bytes being 32 bits, or bitwise reads
      // would start in the wrong place.
      EXPECT_EQ(receive_.msg.bit, 32);
    }
  }
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(*delivered, message);
}

// Sequences start at 1, so packets[i] carries sequence i + 1. All five are sent before the first
// delivery, which leaves the test free to choose the order.
TEST_F(NetchanTest, LossAndReorderingOfWholePackets) {
  NetTest::FreshCapture capture;
  Cvar_Set("showdrop", "1");
  std::vector<Datagram> packets;
  for (int i = 0; i < 5; ++i) packets.push_back(SendFromClient(Pattern(10, uint32_t(i)))[0]);
  ASSERT_TRUE(Deliver(packets[0]));
  ASSERT_TRUE(Deliver(packets[3]));  // 2 and 3 lost so far
  // The gap between the expected sequence 2 and the received 4. It belongs to this packet alone,
  // and packet 5 brings it back to 0 below.
  EXPECT_EQ(server_->dropped, 2);
  EXPECT_TRUE(Logged(capture, "127.0.0.1: Dropped 2 packets at 4"));
  // Sequence 2 was counted as lost when 4 arrived. Coming later it is refused, so the sequence
  // never moves backwards.
  EXPECT_FALSE(Deliver(packets[1]));  // late
  EXPECT_FALSE(Deliver(packets[3]));  // repeated
  EXPECT_TRUE(Logged(capture, "127.0.0.1: Out-of-order packet 4 at 4"));
  EXPECT_EQ(server_->incomingSequence, 4);
  ASSERT_TRUE(Deliver(packets[4]));
  EXPECT_EQ(server_->dropped, 0);
}

TEST_F(NetchanTest, MissedFragmentLosesOnlyThatMessage) {
  NetTest::FreshCapture capture;
  Cvar_Set("showdrop", "1");
  std::vector<Datagram> first = SendFromClient(Pattern(3000, 1));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_FALSE(Deliver(first[0]));
  // This fragment starts at 2600 while only 1300 bytes have been collected, so it can't be
  // appended.
  EXPECT_FALSE(Deliver(first[2]));  // the middle one never came
  EXPECT_TRUE(Logged(capture, "127.0.0.1: Dropped a message fragment"));
  // The refused fragment leaves the collected part as it was.
  EXPECT_EQ(server_->fragmentLength, 1300);

  std::vector<uint8_t> second = Pattern(100, 2);
  std::optional<std::vector<uint8_t>> delivered = Deliver(SendFromClient(second)[0]);
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(*delivered, second);
  // The unfinished message never advanced incomingSequence from 0, so the arrival of sequence 2
  // counts sequence 1 as dropped.
  EXPECT_EQ(server_->dropped, 1);
}

// 4000 bytes make three full fragments and one of 100. A repeat starts below the length collected
// so far and is discarded, but must not reset that length, or the following fragment would no
// longer fit on.
TEST_F(NetchanTest, RepeatedFragmentsAreDiscardedAndReassemblyGoesOn) {
  std::vector<uint8_t> message = Pattern(4000, 3);
  std::vector<Datagram> fragments = SendFromClient(message);
  ASSERT_EQ(fragments.size(), 4u);
  EXPECT_FALSE(Deliver(fragments[0]));
  EXPECT_FALSE(Deliver(fragments[0]));
  EXPECT_FALSE(Deliver(fragments[1]));
  EXPECT_FALSE(Deliver(fragments[0]));
  EXPECT_FALSE(Deliver(fragments[2]));
  std::optional<std::vector<uint8_t>> delivered = Deliver(fragments[3]);
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(*delivered, message);
  // The message is complete by now, and a repeat of its last fragment must not deliver it again.
  EXPECT_FALSE(Deliver(fragments[3]));
}

// A long stream under a fixed schedule of loss, repetition and swaps: whatever arrives is intact,
// in order, and every sequence is either delivered or counted as dropped.
TEST_F(NetchanTest, StreamSurvivesLossRepetitionAndReordering) {
  // The fixed seed makes lengths and losses the same in each run. Lengths of 0 to 4999 give one to
  // four datagrams a message.
  std::mt19937 schedule(1234);
  std::vector<std::vector<uint8_t>> sent;
  std::vector<Datagram> wire;
  for (int i = 0; i < 150; ++i) {
    int length = int(schedule() % 5000);
    sent.push_back(Pattern(length, uint32_t(1000 + i)));
    for (Datagram& d : SendFromClient(sent.back())) {
      int fate = int(schedule() % 20);
      if (fate == 0) continue;           // lost
      // This is the first copy; the push at the end of the loop adds the second. A swap with
      // nothing yet on the wire also ends there, as a plain send.
      if (fate == 1) wire.push_back(d);  // repeated
      if (fate == 2 && !wire.empty()) {  // overtakes the one before it
        wire.insert(wire.end() - 1, d);
        continue;
      }
      wire.push_back(d);
    }
  }
  int delivered = 0;
  int droppedTotal = 0;
  int lastSequence = 0;
  for (const Datagram& d : wire) {
    std::optional<std::vector<uint8_t>> body = Deliver(d);
    if (!body) continue;
    int sequence = server_->incomingSequence;
    ASSERT_GT(sequence, lastSequence);
    // Sequence numbers start at 1 and the vector at 0.
    EXPECT_EQ(*body, sent[size_t(sequence - 1)]) << sequence;
    // Each delivery adds the gap in front of it. If 1 and then 4 arrive, the gaps are 0 and 2, and
    // two delivered plus two dropped make 4. Messages lost after the last delivery are in no gap,
    // so the sum is compared with lastSequence and not with 150.
    droppedTotal += server_->dropped;
    lastSequence = sequence;
    ++delivered;
  }
  // Keeps the test from passing on a stream that hardly delivered anything.
  EXPECT_GT(delivered, 100);
  EXPECT_EQ(delivered + droppedTotal, lastSequence);
}

TEST_F(NetchanTest, OverlongMessageDropsTheGame) {
  std::vector<uint8_t> message(Net::kMaxMessageLength + 1);
  // The inner handler checks the text and throws again, so that EXPECT_THROW still sees the type.
  EXPECT_THROW(
      {
        try {
          Netchan_Transmit(client_.get(), int(message.size()), message.data());
        } catch (const Sys::DropErr& drop) {
          EXPECT_STREQ(drop.what(), "Netchan_Transmit: length = 32769");
          throw;
        }
      },
      Sys::DropErr);
}

TEST_F(NetchanTest, ReassemblyTooLargeForTheReceivingBufferIsRefused) {
  NetTest::FreshCapture capture;
  std::vector<Datagram> fragments = SendFromClient(Pattern(3000, 4));
  // Each fragment fits by itself, but the reassembled 3000 bytes need 3004 with the sequence.
  NetTest::Packet small(3000);  // no room for the sequence in front
  bool complete = false;
  for (const Datagram& d : fragments) {
    std::memcpy(small.storage.data(), d.data(), d.size());
    small.msg.cursize = int(d.size());
    complete = Netchan_Process(server_.get(), &small.msg);
  }
  EXPECT_FALSE(complete);
  EXPECT_TRUE(Logged(capture, "127.0.0.1: fragmentLength 3000 > msg->maxsize"));
}

// Hostile datagrams: each is discarded and leaves the channel's sequence alone.
TEST_F(NetchanTest, MalformedHeadersAreDiscarded) {
  // Builds a client packet's header in little-endian order. Start and length are added only when
  // the sequence has the fragment bit, as on the wire.
  auto header = [](uint32_t sequence, int start, int length) {
    Datagram d = {uint8_t(sequence),
                  uint8_t(sequence >> 8),
                  uint8_t(sequence >> 16),
                  uint8_t(sequence >> 24),
                  0x92,
                  0x10};  // qport
    if (sequence & Net::kFragmentBit) {
      d.insert(d.end(),
               {uint8_t(start), uint8_t(start >> 8), uint8_t(length), uint8_t(length >> 8)});
    }
    return d;
  };
  // Claims 200 bytes of fragment but carries only 100.
  Datagram overlong = header(Net::kFragmentBit | 1, 0, 200);
  overlong.resize(overlong.size() + 100);
  // 0xFFFF is -1 when read as a signed 16-bit number.
  Datagram negative = header(Net::kFragmentBit | 1, 0, 0xFFFF);
  Datagram truncatedFragment = header(Net::kFragmentBit | 1, 0, 0);
  // Eight bytes end after the fragment's start, so the length is missing.
  truncatedFragment.resize(8);
  // The first three are nothing at all, less than a sequence, and a sequence with half a qport.
  const Datagram cases[] = {{}, {1, 0, 0}, {1, 0, 0, 0, 0}, truncatedFragment, overlong, negative};
  for (const Datagram& d : cases) {
    SCOPED_TRACE(d.size());
    EXPECT_FALSE(Deliver(d));
    EXPECT_EQ(server_->incomingSequence, 0);
  }
  // Fragments adding up past the largest message.
  Datagram piece = header(Net::kFragmentBit | 2, 0, Net::kFragmentSize);
  piece.resize(piece.size() + Net::kFragmentSize);
  // Starts run from 0 to 32500, always a full fragment, so no piece ends the message. The last
  // would bring the total to 33800, above 32768, and has to be refused.
  for (int start = 0; start <= Net::kMaxMessageLength; start += Net::kFragmentSize) {
    piece[6] = uint8_t(start);
    piece[7] = uint8_t(start >> 8);
    EXPECT_FALSE(Deliver(piece));
  }
  EXPECT_LE(server_->fragmentLength, Net::kMaxMessageLength);
  EXPECT_EQ(server_->incomingSequence, 0);
}

// Sending and receiving through the socket, the loopback queues and both netchans allocate
// nothing once the first packet has gone through.
TEST_F(NetchanTest, PacketPathsDoNotAllocate) {
  static uint8_t message[3000];
  netadr_t loopback{};
  loopback.type = NA_LOOPBACK;
  // Works on receive_ directly, since Collect and Deliver build vectors and would spoil the count.
  // It returns false if a datagram is missing, or if the message is still incomplete with no
  // fragments left to send.
  auto exchange = [&](int length) {
    Netchan_Transmit(client_.get(), length, message);
    for (;;) {
      if (!NetTest::ReceiveWithin(receive_)) return false;
      if (Netchan_Process(server_.get(), &receive_.msg)) break;
      if (!client_->unsentFragments) return false;
      Netchan_TransmitNextFragment(client_.get());
    }
    Net::OutOfBandPrint(NS_SERVER, loopback, std::string_view("statusResponse"));
    return NET_GetLoopPacket(NS_CLIENT, &receive_.from, &receive_.msg);
  };
  // One whole and one fragmented message go through before counting starts, so that one-time
  // allocations on either path are not held against the loop.
  ASSERT_TRUE(exchange(100));
  ASSERT_TRUE(exchange(3000));
  long long before = TestSupport::Allocations();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(exchange(i % 2 == 0 ? 100 : 3000));
  }
  EXPECT_EQ(TestSupport::Allocations() - before, 0);
}

}  // namespace
