/*
 * Checks the framing of connectionless packets: four 0xFF bytes followed by the text. Most cases
 * send to the loopback address and take the packet from the queue of the opposite side, so they
 * need no socket. The last one sends real datagrams over IPv4 and IPv6 to a child process that
 * echoes them. The queues outlive a single test, so each packet sent is also taken out again.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/Huffman.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

using NetTest::Packet;

const netadr_t kLoopback = [] {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}();

// "(none)" can't be confused with a packet sent here, since those begin with 0xFF bytes.
std::string TakeLoopPacket(netsrc_t side) {
  Packet packet;
  if (!NET_GetLoopPacket(side, &packet.from, &packet.msg)) return "(none)";
  return packet.Text();
}

TEST(OutOfBand, FramingThroughTheLoopbackQueues) {
  Net::OutOfBandPrint(NS_CLIENT, kLoopback, "getchallenge");
  std::string packet = TakeLoopPacket(NS_SERVER);
  EXPECT_EQ(packet.size(), 16u);
  EXPECT_EQ(packet, "\xFF\xFF\xFF\xFFgetchallenge");

  Net::OutOfBandPrint(NS_SERVER, kLoopback, "");
  EXPECT_EQ(TakeLoopPacket(NS_CLIENT), "\xFF\xFF\xFF\xFF");

  Net::OutOfBandPrint(NS_SERVER, kLoopback, "print\n%s %d", "score", 7);
  EXPECT_EQ(TakeLoopPacket(NS_CLIENT), "\xFF\xFF\xFF\xFFprint\nscore 7");
  EXPECT_EQ(Net::OOBHeader(), "\xFF\xFF\xFF\xFF");
}

TEST(OutOfBand, LargestReplyFitsTheLoopbackAndLongerIsRefused) {
  NetTest::FreshCapture capture;
  // With the four header bytes this makes a packet of 32766 bytes.
  std::string print(32762, 'p');
  Net::OutOfBandPrint(NS_SERVER, kLoopback, print);
  EXPECT_EQ(TakeLoopPacket(NS_CLIENT), Net::OOBHeader() + print);

  std::string tooLong(Net::kMaxMessageLength, 'x');
  Net::OutOfBandPrint(NS_SERVER, kLoopback, tooLong);
  // A refused text must leave nothing in the queue, not a shortened packet.
  EXPECT_EQ(TakeLoopPacket(NS_CLIENT), "(none)");
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_EQ(capture.Lines().back(), "OutOfBandPrint: text of 32768 bytes is too long, discarded");
}

TEST(OutOfBand, CompressedConnectKeepsItsPrefixPlain) {
  std::string info(500, 'i');
  Net::OutOfBandConnect(NS_CLIENT, kLoopback, info);
  Packet packet;
  ASSERT_TRUE(NET_GetLoopPacket(NS_SERVER, &packet.from, &packet.msg));
  // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
  // the last \xFF.
  EXPECT_EQ(packet.Text().substr(0, 12),
            "\xFF\xFF\xFF\xFF"
            "connect ");
  // The uncompressed length follows the 12 plain bytes, high byte first: 1 * 256 + 244 = 500.
  EXPECT_EQ(packet.storage[12], 1);
  EXPECT_EQ(packet.storage[13], 244);
  Huff_Decompress(&packet.msg);
  EXPECT_EQ(packet.Text(),
            "\xFF\xFF\xFF\xFF"
            "connect " +
                info);
}

TEST(OutOfBand, ExchangeWithAnotherProcess) {
  NetTest::ScopedNetwork network;
  NetTest::Child peer(NetTest::PeerCommand({"echo"}));
  ASSERT_TRUE(peer.Started());
  // The child reports its ports once it has them, so reading this line also waits until it can be
  // reached.
  std::optional<std::string> ports = peer.ReadLine();
  ASSERT_TRUE(ports.has_value());
  int port4 = 0;
  int port6 = 0;
  ASSERT_EQ(std::sscanf(ports->c_str(), "port %d %d", &port4, &port6), 2) << *ports;

  for (const std::string& target :
       {"127.0.0.1:" + std::to_string(port4), "[::1]:" + std::to_string(port6)}) {
    SCOPED_TRACE(target);
    netadr_t peerAddress = NetTest::Address(target);
    Net::OutOfBandPrint(NS_CLIENT, peerAddress, "getinfo %s", "xyz");
    Packet reply;
    ASSERT_TRUE(NetTest::ReceiveWithin(reply));
    EXPECT_EQ(reply.Text(),
              "\xFF\xFF\xFF\xFF"
              "echo getinfo xyz");
    EXPECT_TRUE(NET_CompareAdr(reply.from, peerAddress));
  }
  Net::OutOfBandPrint(NS_CLIENT, NetTest::Address("127.0.0.1:" + std::to_string(port4)), "quit");
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
