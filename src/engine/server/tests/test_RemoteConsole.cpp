#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Delay.h"
#include "engine/core/System.h"
#include "engine/network/tests/NetTestSupport.h"
#include "engine/rcon/RconMessage.h"
#include "engine/server/Challenges.h"
#include "engine/server/ClientPackets.h"
#include "engine/server/RemoteConsole.h"
#include "engine/server/Server.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "swordfish";

// The secure payloads were made with the openssl command line (OpenSSL 3.0), not with the engine:
//   KEY=$(printf %s swordfish | openssl dgst -sha256 -r | cut -d' ' -f1)
//   printf %s 'echo secure hello' | openssl enc -aes-256-ecb -K $KEY -base64 -A
// (-nopad with a hand-made last byte for the bad paddings; the key of "tuna" for the wrong key).
// The "CHALLENGE" requests for live challenges are encrypted by openssl while the test runs.
constexpr const char* kKeyHex = "b9f195c5cc7ef6afadbfbc42892ad47d3b24c6bc94bb510c4564a90a14e8b799";
constexpr const char* kSecureHello = "51+8vITn4PcBX7/6VEtLlfp2hgs734OuRNz2TVprefA=";
constexpr const char* kEmptyPlaintext = "ZGC8PwTP7ZritMqKypg57g==";
constexpr const char* kPaddingZero = "1/ARNtF/VzqKZE9Sy2YhNg==";       // last byte 0x00
constexpr const char* kPaddingSeventeen = "s3RLOy2FcmAIlUfGzqKsuQ==";  // last byte 0x11
constexpr const char* kUnderOtherKey = "1fG4fKqPPZ7j1z4iNbDa8A==";     // "echo x" under "tuna"
constexpr const char* kStaleChallenge = "8Vn1F4EyD2vvLmN6xCZ1+NUTky4R7xTDPsrA9W65n7c=";
constexpr const char* kChallengeOnly = "wQdXWjuozvlsQNMlT1accQ==";  // "abc"
constexpr const char* kSeventeenBytes = "AAAAAAAAAAAAAAAAAAAAAAA=";

// The Base64 ciphertext of plaintext under the key of kPassword, from the openssl command line;
// nothing when openssl cannot be run.
std::optional<std::string> OpensslEncrypt(const std::string& plaintext) {
  std::string in = (std::filesystem::temp_directory_path() / "corvex-rcon-XXXXXX").string();
  int fd = mkstemp(in.data());
  if (fd < 0) return std::nullopt;
  bool written = write(fd, plaintext.data(), plaintext.size()) == ssize_t(plaintext.size());
  close(fd);
  std::string out = in + ".b64";
  int status = written ? NetTest::Run({"openssl", "enc", "-aes-256-ecb", "-K", kKeyHex, "-base64",
                                       "-A", "-in", in, "-out", out})
                       : -1;
  std::ifstream file(out, std::ios::binary);
  std::string base64((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  unlink(in.c_str());
  unlink(out.c_str());
  if (status != 0 || base64.empty()) return std::nullopt;
  return base64;
}

// The engine's own encryption, where how the payload is made is not what a test is about; the
// openssl payloads above pin the wire form.
std::string Encrypted(const std::string& plaintext) {
  Crypto::Data ciphertext;
  EXPECT_TRUE(Crypto::AES256Encrypt(Crypto::Data(plaintext.begin(), plaintext.end()),
                                    RconKey(kPassword), ciphertext));
  Crypto::Data text = Crypto::Base64Encode(ciphertext);
  return std::string(text.begin(), text.end());
}

// "rconTestLines <count> <length>": count lines of length letters, a..z in turn.
class PrintLinesCmd : public Cmd::StaticCmd {
 public:
  PrintLinesCmd() : StaticCmd("rconTestLines", "prints lines of a given length") {}
  void Run(const Cmd::Args& args) const override {
    int count = std::stoi(args.Argv(1));
    int length = std::stoi(args.Argv(2));
    for (int i = 0; i < count; ++i) Print("%s", ExpectedLine(i, length));
  }
  static std::string ExpectedLine(int i, int length) {
    return std::string(std::size_t(length), char('a' + i % 26));
  }
};
const PrintLinesCmd printLinesCmd;

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  return Joined(capture.Lines()).find(text) != std::string::npos;
}

using Replies = std::vector<std::string>;

class RemoteConsoleTest : public ::testing::Test {
 protected:
  RemoteConsoleTest() {
    Cvar::SetValue("rcon.server.password", kPassword);
    SV_Challenges().Clear();
  }
  ~RemoteConsoleTest() override {
    for (const char* name : {"rcon.server.password", "rcon.server.secure", "server.private",
                             "server.challenge.timeout"}) {
      Cvar_Reset(name);
    }
    SV_Challenges().Clear();
  }

  // Sends a request that the server handles no less (and not much more) than spacing after the
  // previous remote-console request, and returns the replies.
  Replies Rcon(const std::string& text, std::chrono::milliseconds spacing = kAnswered) {
    while (Sys::Milliseconds() - lastRconHandled < spacing.count()) {
      std::this_thread::sleep_for(1ms);
    }
    Deliver(text);
    lastRconHandled = Sys::Milliseconds();
    return peer_.ReceiveAll(kReplyWait);
  }
  // Any other request.
  Replies Ask(const std::string& text) {
    Deliver(text);
    return peer_.ReceiveAll(kReplyWait);
  }
  static Replies Print(const std::string& output) { return {"print\n" + output}; }
  static Replies Error(const std::string& reason) { return {"error\n" + reason}; }

  // Far enough apart for a failure to be answered.
  static constexpr std::chrono::milliseconds kAnswered{650};
  // Replies come at once on loopback; this only allows for a slow machine.
  static constexpr std::chrono::milliseconds kReplyWait{150};

  NetTest::ScopedNetwork network_{NetTest::Settings{{"net_enabled", "1"}, {"net_ip", "127.0.0.1"}}};
  NetTest::FreshCapture capture_;
  ServerTest::UdpPeer peer_;

 private:
  void Deliver(const std::string& text) {
    peer_.Send(text);
    NetTest::Packet packet;
    ASSERT_TRUE(NetTest::ReceiveWithin(packet));
    SV_PacketEvent(packet.from, &packet.msg);
  }

  // Sys::Milliseconds after the last request was handled; the server's own record of it is never
  // later, and both start at 0 with the process.
  static inline int lastRconHandled = 0;
};

TEST_F(RemoteConsoleTest, PlainRequestRunsTheCommandInItsOwnEnvironment) {
  EXPECT_EQ(Rcon("rcon swordfish echo hello \"big world\""), Print("hello big world \n"));
  EXPECT_TRUE(Logged(capture_, "Rcon from 127.0.0.1:\necho hello \"big world\""));

  // Follow-up text runs in the same environment, before the reply goes out.
  Cvar_Set("rconTestGreeting", "echo queued; echo twice");
  EXPECT_EQ(Rcon("rcon swordfish vstr rconTestGreeting"), Print("queued \ntwice \n"));
  // A command's own complaints come back as output.
  Replies usage = Rcon("rcon swordfish vstr");
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].rfind("print\nusage: vstr <variablename>", 0), 0u) << usage[0];

  // The local console prints to the log again.
  capture_.Clear();
  Cmd::ExecuteCommandLine("echo local", false);
  EXPECT_TRUE(Logged(capture_, "local"));
  EXPECT_TRUE(peer_.ReceiveAll(kReplyWait).empty());
}

TEST_F(RemoteConsoleTest, RefusalsAnswerWithTheirReason) {
  struct Case {
    std::string request;
    std::string reason;
  };
  const std::string srcon = "srcon PLAIN ";
  const Case cases[] = {
      {"rcon", "Invalid command"},
      {"rcon swordfish", "Invalid command"},
      {"srcon PLAIN", "Invalid command"},
      {"rcon tuna echo x", "Bad password"},
      {"rcon \"\" echo x", "Missing password"},
      {srcon + "!!!!", "Invalid Base64 string"},
      {srcon + kSeventeenBytes, "Error during decryption"},
      {srcon + kPaddingZero, "Error during decryption"},
      {srcon + kPaddingSeventeen, "Error during decryption"},
      {srcon + kUnderOtherKey, "Error during decryption"},
      {srcon + "\"\"", "Invalid Base64 string"},  // a secure payload is never quoted
      {srcon + kEmptyPlaintext, "Missing command"},
      {std::string("srcon SECRET ") + kSecureHello, "Unknown secure protocol"},
      {std::string("srcon CHALLENGE ") + kChallengeOnly, "Missing command"},
      {std::string("srcon CHALLENGE ") + kStaleChallenge, "Mismatched challenge"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rcon(c.request), Error(c.reason)) << c.request;
  EXPECT_TRUE(Logged(capture_, "Bad rcon from 127.0.0.1:\nBad password\necho x"));

  Cvar::SetValue("rcon.server.password", "");
  EXPECT_EQ(Rcon("rcon swordfish echo x"), Error("rcon.server.password not set"));
  EXPECT_EQ(Rcon(srcon + kSecureHello), Error("rcon.server.password not set"));
}

TEST_F(RemoteConsoleTest, RequestsTooCloseTogetherAreIgnoredOrRefusedQuietly) {
  EXPECT_EQ(Rcon("rcon tuna echo x"), Error("Bad password"));
  capture_.Clear();
  EXPECT_TRUE(Rcon("rcon tuna echo x", 500ms).empty());
  EXPECT_FALSE(Logged(capture_, "Bad rcon"));
  EXPECT_EQ(Rcon("rcon tuna echo x", 600ms), Error("Bad password"));
  EXPECT_TRUE(Logged(capture_, "Bad rcon from 127.0.0.1:\nBad password\necho x"));

  // An ignored request moves the time on too.
  EXPECT_EQ(Rcon("rcon swordfish echo one"), Print("one \n"));
  EXPECT_TRUE(Rcon("rcon swordfish echo two", 100ms).empty());
  EXPECT_EQ(Rcon("rcon swordfish echo three", 200ms), Print("three \n"));
}

TEST_F(RemoteConsoleTest, PrivateServersRunCommandsButSendNoRefusals) {
  Cvar::SetValue("server.private", "2");
  capture_.Clear();
  EXPECT_TRUE(Rcon("rcon tuna echo x").empty());
  EXPECT_TRUE(Logged(capture_, "Bad rcon from 127.0.0.1:\nBad password\necho x"));
  EXPECT_EQ(Rcon("rcon swordfish echo hi"), Print("hi \n"));
}

TEST_F(RemoteConsoleTest, SecurityLevelsRefuseWeakerForms) {
  const std::string plainSecure = std::string("srcon PLAIN ") + kSecureHello;
  EXPECT_EQ(Rcon(plainSecure), Print("secure hello \n"));

  Cvar::SetValue("rcon.server.secure", "1");
  EXPECT_EQ(Rcon("rcon swordfish echo x"), Error("Weak security"));
  EXPECT_EQ(Rcon(plainSecure), Print("secure hello \n"));

  Cvar::SetValue("rcon.server.secure", "2");
  EXPECT_EQ(Rcon(plainSecure), Error("Weak security"));
  EXPECT_EQ(Rcon("rcon swordfish echo x"), Error("Weak security"));
}

TEST_F(RemoteConsoleTest, PayloadsHoldingACommentMarkArriveWhole) {
  // Base64 may hold "//", which command text takes for a comment.
  int n = 0;
  while (Encrypted("echo " + std::to_string(n)).find("//") == std::string::npos) ++n;
  EXPECT_EQ(Rcon("srcon PLAIN " + Encrypted("echo " + std::to_string(n))),
            Print(std::to_string(n) + " \n"));
}

TEST_F(RemoteConsoleTest, ChallengeRequestsWorkOnceWithALiveChallenge) {
  Cvar::SetValue("rcon.server.secure", "2");
  std::smatch match;
  auto challenge = [&] {
    Replies reply = Ask("getchallenge");
    static const std::regex kResponse("challengeResponse ([0-9a-f]+)");
    EXPECT_TRUE(reply.size() == 1 && std::regex_match(reply[0], match, kResponse));
    return match[1].str();
  };
  std::optional<std::string> payload = OpensslEncrypt(challenge() + " echo challenged");
  if (!payload) GTEST_SKIP() << "the openssl command line is not available";
  const std::string request = "srcon CHALLENGE " + *payload;
  EXPECT_EQ(Rcon(request), Print("challenged \n"));
  EXPECT_EQ(Rcon(request), Error("Mismatched challenge"));

  // Blanks of every kind may follow the challenge; the command ends with its line.
  payload = OpensslEncrypt(" " + challenge() + " \t\r\n echo first line\necho second");
  ASSERT_TRUE(payload);
  EXPECT_EQ(Rcon("srcon CHALLENGE " + *payload), Print("first line \n"));
}

TEST_F(RemoteConsoleTest, LongOutputFillsPacketsThatFit) {
  // 400 lines of 100 bytes with their newlines.
  Replies replies = Rcon("rcon swordfish rconTestLines 400 99");
  ASSERT_EQ(replies.size(), 2u);
  std::string output;
  for (const std::string& reply : replies) {
    ASSERT_EQ(reply.rfind("print\n", 0), 0u);
    EXPECT_LE(reply.size() + Net::kOOBHeaderLength, std::size_t(Net::kMaxMessageLength));
    output += reply.substr(6);
  }
  EXPECT_LT(replies[0].size() - 6, 32762u);
  EXPECT_EQ((replies[0].size() - 6) % 100, 0u) << "lines are never cut";
  std::string expected;
  for (int i = 0; i < 400; ++i) expected += PrintLinesCmd::ExpectedLine(i, 99) + "\n";
  EXPECT_EQ(output, expected);

  // A line too long for one packet arrives in pieces instead of not at all.
  for (int length : {32760, 40000}) {
    replies = Rcon("rcon swordfish rconTestLines 1 " + std::to_string(length));
    ASSERT_EQ(replies.size(), 2u) << length;
    output.clear();
    for (const std::string& reply : replies) {
      EXPECT_LE(reply.size() + Net::kOOBHeaderLength, std::size_t(Net::kMaxMessageLength));
      output += reply.substr(6);
    }
    EXPECT_EQ(output, PrintLinesCmd::ExpectedLine(0, length) + "\n");
  }
}

TEST_F(RemoteConsoleTest, PasswordsStayOutOfLogsAndReplies) {
  EXPECT_TRUE(Cvar::IsSecret("rcon.server.password"));
  // The secure form's command is run as one command line, ';' and all.
  EXPECT_TRUE(Rcon("srcon PLAIN " + Encrypted("set rcon.server.password s3;zq9")).empty());
  EXPECT_EQ(Cvar::GetValue("rcon.server.password"), "s3;zq9");
  EXPECT_TRUE(Logged(capture_, "Rcon from 127.0.0.1:\nset rcon.server.password ********"));

  capture_.Clear();
  EXPECT_TRUE(Rcon("rcon s3;zq9 set rcon.server.password newpass").empty());
  EXPECT_EQ(Cvar::GetValue("rcon.server.password"), "newpass");
  EXPECT_TRUE(Logged(capture_, "Rcon from 127.0.0.1:\nset rcon.server.password ********"));
  Replies shown = Rcon("rcon newpass rcon.server.password");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(Joined(shown).find("newpass"), std::string::npos) << Joined(shown);

  // A refused request that would set it, with a value that looks like two commands.
  EXPECT_EQ(Rcon("rcon tuna set rcon.server.password \"x;leaked\""), Error("Bad password"));
  EXPECT_TRUE(Logged(capture_, "Bad password\nset rcon.server.password ********"));
  std::string log = Joined(capture_.Lines());
  for (const char* secret : {"newpass", "leaked", "tuna", "zq9"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

TEST_F(RemoteConsoleTest, DelayedCommandsGoWithTheRequest) {
  // Run later, the text would have no requester left to answer and the local console's trust.
  EXPECT_TRUE(Rcon("rcon swordfish delay 1f echo later").empty());
  capture_.Clear();
  for (int frame = 0; frame < 3; ++frame) {
    Cmd::RunDueDelays();
    Cmd::ExecuteQueuedCommands();
  }
  EXPECT_FALSE(Logged(capture_, "later"));
  EXPECT_TRUE(peer_.ReceiveAll(kReplyWait).empty());
}

TEST_F(RemoteConsoleTest, RconinfoDescribesWhatTheServerRequires) {
  Cvar::SetValue("rcon.server.secure", "2");
  EXPECT_EQ(Ask("rconinfo"), Replies{"rconInfoResponse\n\\challenge\\1\\encryption\\AES256\\key\\"
                                     "SHA256\\secure\\2\\timeout\\5\n"});
  // No spacing applies.
  Cvar::SetValue("rcon.server.secure", "1");
  Cvar::SetValue("server.challenge.timeout", "9");
  EXPECT_EQ(Ask("rconinfo"), Replies{"rconInfoResponse\n\\challenge\\0\\encryption\\AES256\\key\\"
                                     "SHA256\\secure\\1\\timeout\\9\n"});
  Cvar::SetValue("server.private", "2");
  SVC_RconInfo(NetTest::Address(peer_.Address()));
  EXPECT_TRUE(peer_.ReceiveAll(kReplyWait).empty());
}

netadr_t Requester() { return NetTest::Address("192.0.2.7:27960"); }

TEST(RconMessageTest, ValidNamesTheFirstMissingPart) {
  struct Case {
    RconMessage message;
    const char* reason;
  };
  const Case cases[] = {
      {RconMessage(Requester(), "status", RconSecure::INVALID, "pw", ""),
       "Unknown secure protocol"},
      {RconMessage(Requester(), "status", RconSecure::ENCRYPTED, "", ""), "Missing password"},
      {RconMessage(Requester(), "", RconSecure::UNENCRYPTED, "pw", ""), "Missing command"},
      {RconMessage(Requester(), "status", RconSecure::ENCRYPTED_CHALLENGE, "pw", ""),
       "Missing challenge"},
      {RconMessage("Invalid command"), "Unknown secure protocol"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(c.message.Valid(reason));
    EXPECT_EQ(reason, c.reason);
  }
  std::string reason;
  EXPECT_TRUE(RconMessage(Requester(), "status", RconSecure::ENCRYPTED_CHALLENGE, "pw", "c0ffee")
                  .Valid(reason));

  RconMessage failed("Invalid Base64 string");
  EXPECT_EQ(failed.error, "Invalid Base64 string");
  EXPECT_EQ(failed.secure, RconSecure::INVALID);
  EXPECT_EQ(failed.remote.type, netadrtype_t(0));
}

RconMessage Read(const std::string& protocol, const std::string& plaintext) {
  return RconReadRequest(Requester(), Cmd::Args({"srcon", protocol, Encrypted(plaintext)}),
                         kPassword);
}

TEST(RconMessageTest, RequestsReadAsTheirFormSays) {
  RconMessage plain =
      RconReadRequest(Requester(), Cmd::SplitArgs("rcon pw echo \"a b\" c$d"), kPassword);
  EXPECT_EQ(plain.secure, RconSecure::UNENCRYPTED);
  EXPECT_EQ(plain.password, "pw");
  EXPECT_EQ(plain.command, "echo \"a b\" c\\$d");
  EXPECT_TRUE(NET_CompareAdr(plain.remote, Requester()));

  // The encrypted form takes the whole plaintext and the server's own password.
  RconMessage secure = Read("PLAIN", "echo one\necho two");
  EXPECT_EQ(secure.secure, RconSecure::ENCRYPTED);
  EXPECT_EQ(secure.command, "echo one\necho two");
  EXPECT_EQ(secure.password, kPassword);
  EXPECT_TRUE(secure.error.empty());
  EXPECT_EQ(Read("plain", "status").secure, RconSecure::INVALID);

  struct Case {
    const char* plaintext;
    const char* challenge;
    const char* command;
  };
  const Case cases[] = {
      {"c0ffee status", "c0ffee", "status"},
      {"\t c0ffee\r\n \t status now\nquit", "c0ffee", "status now"},
      {"c0ffee", "c0ffee", ""},
      {"c0ffee \n\n", "c0ffee", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    RconMessage message = Read("CHALLENGE", c.plaintext);
    EXPECT_EQ(message.secure, RconSecure::ENCRYPTED_CHALLENGE) << c.plaintext;
    EXPECT_EQ(message.challenge, c.challenge) << c.plaintext;
    EXPECT_EQ(message.command, c.command) << c.plaintext;
  }
}

}  // namespace
