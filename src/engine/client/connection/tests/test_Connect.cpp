// "connect" and the handshake against a UDP peer of the test's own standing for a server: the forms
// of an address, the pace of the resends, and the connect request as the server reads it.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <optional>
#include <string>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/Command.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/InfoString.h"
#include "engine/network/Huffman.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/tests/NetTestSupport.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

using ClientTest::kFrameMsec;

// Runs the client frame by frame against a real UDP socket. The network is declared before the
// peer, so it is up before the peer is created and outlives it.
class Connect : public ClientTest::ClientFixture {
 protected:
  // The peer's next packet, waiting for it in frames of the client.
  std::optional<std::string> NextPacket() {
    // The socket is polled before each frame, so a packet already waiting is returned without
    // moving the client's clock. After kMaxFrames frames the result is empty, and callers have to
    // check it before reading the packet.
    for (int i = 0; i < ClientTest::kMaxFrames; ++i) {
      if (std::optional<std::string> packet = peer_.Receive(std::chrono::milliseconds(1))) {
        return packet;
      }
      Frame();
    }
    return std::nullopt;
  }

  // The command line of a connect request as the server reads it: the header and "connect "
  // plain, the rest in the Huffman form.
  static std::string ConnectLine(const std::string& request) {
    // The peer hands packets over without their out-of-band header. It is put back because the
    // decompression works on a whole packet and leaves the header and the command word untouched.
    const std::string packet = Net::OOBHeader() + request;
    ClientTest::OwnedMessage decoded(Net::kMaxMessageLength);
    std::memcpy(decoded.storage.data(), packet.data(), packet.size());
    decoded.message.cursize = int(packet.size());
    Huff_Decompress(&decoded.message);
    // Decompression happens in place and updates cursize, so the length is taken afterwards. The 4
    // bytes skipped are the out-of-band header.
    return std::string(reinterpret_cast<const char*>(decoded.storage.data()) + 4,
                       std::size_t(decoded.message.cursize - 4));
  }

  NetTest::ScopedNetwork network_;
  ServerTest::UdpPeer peer_;
};

TEST_F(Connect, AddressForms) {
  const std::string port = std::to_string(peer_.Port());
  // The scheme, in either case, and the path are stripped from the server name, and the part
  // before the @ becomes the password. A missing port stays missing in the name but resolves to
  // 27960. Loopback starts at CA_CHALLENGING, as it needs no challenge from a server.
  const struct {
    std::string command;
    std::string servername;  // empty: the command fails
    std::string resolved;
    std::string password;
    connstate_t state;
  } cases[] = {
      {"connect 127.0.0.1:" + port, "127.0.0.1:" + port, "127.0.0.1:" + port, "", CA_CONNECTING},
      {"connect \"bxq://hunter2@127.0.0.1:" + port + "/some/path\"", "127.0.0.1:" + port,
       "127.0.0.1:" + port, "hunter2", CA_CONNECTING},
      {"connect \"BXQ://127.0.0.1:" + port + "\"", "127.0.0.1:" + port, "127.0.0.1:" + port, "",
       CA_CONNECTING},
      {"connect -4 localhost:" + port, "localhost:" + port, "127.0.0.1:" + port, "", CA_CONNECTING},
      {"connect -6 [::1]:" + port, "[::1]:" + port, "[::1]:" + port, "", CA_CONNECTING},
      {"connect -x 127.0.0.1:" + port, "127.0.0.1:" + port, "127.0.0.1:" + port, "", CA_CONNECTING},
      {"connect 127.0.0.1", "127.0.0.1", "127.0.0.1:27960", "", CA_CONNECTING},
      {"connect loopback", "loopback", "loopback", "", CA_CHALLENGING},
      {"connect nosuch.invalid", "nosuch.invalid", "", "", CA_DISCONNECTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Cvars outlast a case: without the reset, hunter2 from the second case would still be there
    // for the third, which expects no password.
    Cvar::SetValue("password", "");
    capture_.Clear();
    Execute(c.command);
    EXPECT_TRUE(drops_.empty());
    EXPECT_EQ(cls.state, c.state);
    EXPECT_EQ(cls.servername, c.servername);
    EXPECT_EQ(Cvar::GetValue("password"), c.password);
    // Both sides are compared as split arguments, so a difference in quoting or spacing between
    // the stored command and the typed one does not matter.
    EXPECT_EQ(Cmd::SplitArgs(cls.reconnectCommand), Cmd::SplitArgs(c.command));
    // A name that does not resolve leaves no address to compare, so the remaining checks are for
    // the cases that connect.
    if (c.state == CA_DISCONNECTED) {
      EXPECT_TRUE(VMTest::Logged(capture_, "Bad server address"));
      continue;
    }
    EXPECT_EQ(Net::AddressToString(clc.serverAddress, true), c.resolved);
    EXPECT_EQ(Cvar::GetValue("cl_currentServerAddress"), c.servername);
    EXPECT_EQ(Cvar::GetValue("cl_currentServerIP"), c.resolved);
    // A time far in the past makes the first request due in the very next frame. No frame has run
    // yet, hence the count of 0.
    EXPECT_EQ(clc.connectTime, -99999);
    EXPECT_EQ(clc.connectPacketCount, 0);
    // Checked in both directions: the warning must appear for -x and for no other case. The -x
    // case still connects, so an unknown option is skipped rather than fatal.
    EXPECT_EQ(VMTest::Logged(capture_, "only -4 or -6 as address type understood."),
              c.command.find(" -x ") != std::string::npos);
  }
  capture_.Clear();
  Execute("connect");
  EXPECT_TRUE(VMTest::Logged(capture_, "usage: connect [-4|-6] <server>"));
}

TEST_F(Connect, ClientinfoShowsThePasswordMasked) {
  Execute("connect \"bxq://hunter2@127.0.0.1:" + std::to_string(peer_.Port()) + "\"");
  Cvar::SetValue("name", "Masked");
  // Cleared after the connect command, which itself contains the password, so that the search for
  // hunter2 below sees just the output of clientinfo.
  capture_.Clear();
  Execute("clientinfo");
  EXPECT_TRUE(VMTest::Logged(capture_, "--------- Client Information ---------"));
  EXPECT_TRUE(VMTest::Logged(capture_, "state: 2"));
  EXPECT_TRUE(VMTest::Logged(capture_, "Server: 127.0.0.1:" + std::to_string(peer_.Port())));
  EXPECT_TRUE(VMTest::Logged(capture_, "password            " + std::string(Cvar::kSecretMask)));
  EXPECT_TRUE(VMTest::Logged(capture_, "name                Masked"));
  EXPECT_FALSE(VMTest::Logged(capture_, "hunter2"));
  // The server still gets the password itself.
  EXPECT_NE(std::string(Cvar_BuildInfoString(Cvar::USERINFO, false)).find("\\password\\hunter2"),
            std::string::npos);
}

TEST_F(Connect, TheFirstRequestLeavesAtOnceAndTheNextAfterThreeSeconds) {
  Execute("connect 127.0.0.1:" + std::to_string(peer_.Port()));
  Frame();
  EXPECT_EQ(peer_.Receive(std::chrono::milliseconds(1000)), "getchallenge");
  EXPECT_EQ(clc.connectPacketCount, 1);
  // The loop below stops as soon as one more frame would reach 3000 ms. If a frame took 10 ms, it
  // would stop at 2990: nothing may have been sent by then, and the single frame that follows must
  // send the second request.
  const int sent = cls.realtime;
  while (cls.realtime + kFrameMsec - sent < 3000) Frame();
  EXPECT_FALSE(peer_.Receive(std::chrono::milliseconds(50)).has_value()) << cls.realtime - sent;
  Frame();
  EXPECT_EQ(peer_.Receive(std::chrono::milliseconds(1000)), "getchallenge");
  EXPECT_EQ(clc.connectPacketCount, 2);
}

TEST_F(Connect, TheConnectRequestCarriesTheProtocolQportChallengeAndKey) {
  Cvar::SetValue("name", "Keyed");
  Execute("connect 127.0.0.1:" + std::to_string(peer_.Port()));
  ASSERT_EQ(NextPacket(), "getchallenge");
  // This challenge does not fit in 32 bits, so it would come back altered if the client stored it
  // as an int instead of as text.
  peer_.Send("challengeResponse 3141592653589793");
  std::optional<std::string> request = NextPacket();
  ASSERT_TRUE(request.has_value());
  // Sending the request does not change the state; the client stays here until a connectResponse
  // arrives.
  EXPECT_EQ(cls.state, CA_CHALLENGING);

  // The command word can be compared in the raw packet because it is left uncompressed; everything
  // after it is readable only through ConnectLine.
  ASSERT_EQ(request->substr(0, Net::kCompressedCommand.size()), "connect ") << "plain";
  const std::string text = ConnectLine(*request);
  Cmd::Args args = Cmd::SplitArgs(text);
  // Exactly two arguments means that the whole info string arrived as one word, even if a value in
  // it contains spaces.
  ASSERT_EQ(args.Argc(), 2) << text;
  EXPECT_EQ(args.Argv(0), "connect");
  InfoMap info = InfoStringToMap(args.Argv(1));
  EXPECT_EQ(info["protocol"], "86");
  EXPECT_EQ(info["qport"], std::to_string(ClientTest::kQport));
  EXPECT_EQ(info["challenge"], "3141592653589793");
  EXPECT_EQ(info["pubkey"], CL_PublicKeyHex());
  EXPECT_EQ(info["name"], "Keyed");
  EXPECT_EQ(Cvar::GetModifiedFlags() & Cvar::USERINFO, 0) << "the server has the user info now";
}

// A challenge is a word of the server's: it can add no key of its own to the user info.
TEST_F(Connect, AChallengeCannotAddKeys) {
  Execute("connect 127.0.0.1:" + std::to_string(peer_.Port()));
  ASSERT_EQ(NextPacket(), "getchallenge");
  // The word is quoted and its backslashes are doubled on the wire. Copied into the info string
  // unchecked, a backslash would end the challenge value after the x and begin a name key with the
  // value Forged.
  peer_.Send("challengeResponse \"x\\\\name\\\\Forged\"");
  std::optional<std::string> request = NextPacket();
  ASSERT_TRUE(request.has_value());
  const std::string text = ConnectLine(*request);
  InfoMap info = InfoStringToMap(Cmd::SplitArgs(text).Argv(1));
  EXPECT_NE(info["name"], "Forged");
  // count is used because operator[] would insert an empty challenge and could not tell a missing
  // key from an empty one.
  EXPECT_EQ(info.count("challenge"), 0u) << "a challenge holding a backslash is left out";
}

// A request cut at its limit would lose the key or the challenge: it is not sent at all.
TEST_F(Connect, AUserInfoTooLongToConnectDrops) {
  Cvar::SetValue("name", std::string(900, 'n'));
  Execute("connect 127.0.0.1:" + std::to_string(peer_.Port()));
  // The challenge request carries no user info, so the long name has no effect until the challenge
  // is answered.
  ASSERT_EQ(NextPacket(), "getchallenge");
  peer_.Send("challengeResponse 12345");
  ASSERT_TRUE(FramesUntil([&] { return !drops_.empty(); }, 100));
  // rfind with position 0 matches at the start alone, so this tests for a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(drops_[0].rfind("The user info is too long to connect", 0), 0u) << drops_[0];
  EXPECT_EQ(cls.state, CA_DISCONNECTED);
  EXPECT_FALSE(peer_.Receive(std::chrono::milliseconds(100)).has_value());
  // The name would otherwise stay at 900 characters for later tests in the same process.
  Cvar::SetValue("name", "UnnamedPlayer");
}

}  // namespace
