// The SOCKS5 relay: against a real danted started on a loopback port, and against a scripted
// proxy in a thread for the malformed replies a real one never sends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/OutOfBand.h"
#include "engine/network/SocketState.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

using namespace std::chrono_literals;
using NetTest::Packet;

bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  for (const std::string& line : capture.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Binding to port 0 lets the kernel choose, and getsockname then tells which port it was. The
// socket never listens; it is closed so that danted can bind the same port.
int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Probes by connecting and hanging up at once, which is how the Danted constructor learns that the
// server is listening.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// A plain UDP socket on 127.0.0.1 that plays the remote peer.
class UdpPeer {
 public:
  // The port is chosen by the kernel and stays bound as long as the object lives, so Address()
  // remains valid throughout.
  UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~UdpPeer() { close(fd_); }
  netadr_t Address() const { return NetTest::Address("127.0.0.1:" + std::to_string(port_)); }

  // The next datagram and where it came from; empty after the wait.
  std::string Receive(sockaddr_in* from) {
    pollfd entry{fd_, POLLIN, 0};
    // Waits up to three seconds. A timeout, an error and an empty datagram all come back as an
    // empty string, which then fails the caller's comparison.
    if (poll(&entry, 1, 3000) <= 0) return "";
    // Larger than the 4086 bytes the relay can carry, so recvfrom does not cut off the largest
    // packet tested.
    char buffer[8192];
    socklen_t length = sizeof(*from);
    long got = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(from), &length);
    return got > 0 ? std::string(buffer, size_t(got)) : "";
  }
  void Send(const std::string& data, const sockaddr_in& to) {
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// danted on a loopback port with a generated configuration in a temporary directory. With a user,
// it runs in a mount namespace of its own that sees a passwd and shadow file with that user, so
// the machine's own accounts are never touched.
class Danted {
 public:
  // Every failure handled here ends in skip_ and not in an exception. A test has to look at
  // SkipReason() before using Port(), which stays 0 when the constructor gives up early.
  Danted(const std::string& user, const std::string& password) {
    const char* binary = "/usr/sbin/danted";
    if (access(binary, X_OK) != 0) {
      skip_ = "danted is not installed (Debian package dante-server, see tools/install-deps)";
      return;
    }
    if (!user.empty() && geteuid() != 0) {
      skip_ = "authenticating through danted needs root for its mount namespace";
      return;
    }
    // mkdtemp writes the generated name into its argument, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/corvex-danted-XXXXXX";
    dir_ = mkdtemp(pattern);
    port_ = FreeTcpPort();
    std::ofstream config(dir_ / "danted.conf");
    config << "logoutput: " << (dir_ / "danted.log").string() << "\n"
           << "internal: 127.0.0.1 port = " << port_ << "\n"
           << "external: 127.0.0.1\n"
           << "clientmethod: none\n"
           << "socksmethod: " << (user.empty() ? "none" : "username") << "\n"
           << (geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "")
           << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
           << "socks pass {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n"
           << "  command: udpassociate udpreply\n}\n";
    // Flushes the file before danted is started and reads it.
    config.close();
    std::vector<std::string> command = {binary, "-f", (dir_ / "danted.conf").string()};
    if (!user.empty()) {
      if (!WriteAccounts(user, password)) return;
      // The bind mounts exist only inside the namespace made by unshare and disappear with it.
      // exec replaces the shell, so that the signal from Terminate() reaches danted itself.
      std::string script = "mount --bind " + (dir_ / "passwd").string() + " /etc/passwd && " +
                           "mount --bind " + (dir_ / "shadow").string() + " /etc/shadow && exec " +
                           binary + " -f " + (dir_ / "danted.conf").string();
      command = {"unshare", "--mount", "sh", "-c", script};
    }
    process_ = std::make_unique<NetTest::Child>(command);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // The process needs time to open its port. The test after the loop tells a server that came up
    // from a timeout, and puts danted's log into the reason.
    while (!Accepts(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    if (!Accepts(port_)) skip_ = "danted did not start: " + Log();
  }
  ~Danted() {
    // danted is stopped before its directory is removed, as it keeps its log there. Both members
    // are empty if the constructor returned early.
    if (process_) {
      process_->Terminate();
      process_->Wait(5s);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  const std::string& SkipReason() const { return skip_; }
  int Port() const { return port_; }
  // Gives an empty string if the log doesn't exist, so it can be used in any failure message.
  std::string Log() const {
    std::ifstream in(dir_ / "danted.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // Needs dir_ to exist. The new user is appended to full copies of the system's files, so that
  // accounts such as nobody, which the configuration names, can still be found inside the
  // namespace.
  bool WriteAccounts(const std::string& user, const std::string& password) {
    std::string hash;
    if (NetTest::Run({"openssl", "passwd", "-6", password}, &hash) != 0 || hash.empty()) {
      skip_ = "openssl could not hash the proxy password";
      return false;
    }
    // openssl ends its output with a newline, which would break the shadow entry in two. If there
    // were nothing but newlines, npos + 1 is 0 and the whole string is erased.
    hash.erase(hash.find_last_not_of("\n") + 1);
    std::filesystem::copy_file("/etc/passwd", dir_ / "passwd");
    std::filesystem::copy_file("/etc/shadow", dir_ / "shadow");
    // The temporary stream is closed at the end of the statement, so the entry is on disk before
    // danted starts.
    std::ofstream(dir_ / "passwd", std::ios::app)
        << user << ":x:64999:64999::/nonexistent:/usr/sbin/nologin\n";
    std::ofstream(dir_ / "shadow", std::ios::app) << user << ":" << hash << ":19000:0:99999:7:::\n";
    return true;
  }

  std::filesystem::path dir_;
  int port_ = 0;
  std::string skip_;
  std::unique_ptr<NetTest::Child> process_;
};

// Without a user name the engine offers the proxy only the method without authentication; with one
// it offers a user name and password as well.
NetTest::Settings SocksSettings(int port, const std::string& user = "",
                                const std::string& password = "") {
  return {{"net_enabled", "1"},
          {"net_socksEnabled", "1"},
          {"net_socksServer", "127.0.0.1"},
          {"net_socksPort", std::to_string(port)},
          {"net_socksUsername", user},
          {"net_socksPassword", password}};
}

// One datagram out through the relay and the answer back.
void ExpectRelayedExchange() {
  // Must be called with the relay already in use. A failing ASSERT in here leaves only this
  // function, not the calling test.
  UdpPeer peer;
  Net::OutOfBandPrint(NS_CLIENT, peer.Address(), "getinfo relayed");
  sockaddr_in relayExit{};
  EXPECT_EQ(peer.Receive(&relayExit), Net::OOBHeader() + "getinfo relayed");
  // It came from the proxy, not from the engine's own socket.
  EXPECT_NE(ntohs(relayExit.sin_port), NetTest::CurrentPort());

  // Sent to the address the request came from, which is the proxy's. The proxy adds the relay
  // header, and the engine strips it again before the packet is read below.
  peer.Send("answer", relayExit);
  Packet reply;
  ASSERT_TRUE(NetTest::ReceiveWithin(reply));
  EXPECT_EQ(reply.Text(), "answer");
  // The sender has to be the peer named in the relay header, although the datagram itself arrived
  // from the proxy.
  EXPECT_TRUE(NET_CompareAdr(reply.from, peer.Address()));
}

TEST(Socks, RelayThroughDanted) {
  Danted proxy("", "");
  if (!proxy.SkipReason().empty()) GTEST_SKIP() << proxy.SkipReason();
  NetTest::ScopedNetwork network(SocksSettings(proxy.Port()));
  // Checked first because packets go out directly when the relay is off, and the exchange would
  // then fail less clearly.
  ASSERT_TRUE(Net::Sockets().usingSocks) << proxy.Log();
  ExpectRelayedExchange();
}

TEST(Socks, RelayThroughDantedWithUserAndPassword) {
  Danted proxy("corvexproxy", "p@ss word");
  if (!proxy.SkipReason().empty()) GTEST_SKIP() << proxy.SkipReason();
  {
    // The inner scope closes this network before the next one opens with other settings, as both
    // use the same global socket state.
    NetTest::ScopedNetwork network(SocksSettings(proxy.Port(), "corvexproxy", "p@ss word"));
    ASSERT_TRUE(Net::Sockets().usingSocks) << proxy.Log();
    ExpectRelayedExchange();
  }

  // A wrong password leaves the relay off; packets then go out directly.
  NetTest::FreshCapture capture;
  NetTest::ScopedNetwork network(SocksSettings(proxy.Port(), "corvexproxy", "wrong"));
  EXPECT_FALSE(Net::Sockets().usingSocks);
  EXPECT_TRUE(Logged(capture, "NET_OpenSocks: authentication failed"));
  UdpPeer peer;
  Net::OutOfBandPrint(NS_CLIENT, peer.Address(), "direct");
  sockaddr_in from{};
  EXPECT_EQ(peer.Receive(&from), Net::OOBHeader() + "direct");
  // The engine's own port as the source shows that no proxy was in between, the reverse of the
  // check in ExpectRelayedExchange.
  EXPECT_EQ(ntohs(from.sin_port), NetTest::CurrentPort());
}

TEST(Socks, RelayPayloadIsLimitedToItsBuffer) {
  Danted proxy("", "");
  if (!proxy.SkipReason().empty()) GTEST_SKIP() << proxy.SkipReason();
  NetTest::FreshCapture capture;
  NetTest::ScopedNetwork network(SocksSettings(proxy.Port()));
  ASSERT_TRUE(Net::Sockets().usingSocks) << proxy.Log();
  UdpPeer peer;
  // The limit includes the out-of-band header: 4086 - 4 leaves 4082 characters. One more makes the
  // 4087 bytes named in the notice.
  std::string largest(Net::kSocksRelayPayload - Net::kOOBHeaderLength, 'r');
  Net::OutOfBandPrint(NS_CLIENT, peer.Address(), largest);
  sockaddr_in from{};
  EXPECT_EQ(peer.Receive(&from).size(), size_t(Net::kSocksRelayPayload));
  Net::OutOfBandPrint(NS_CLIENT, peer.Address(), largest + "r");
  EXPECT_TRUE(Logged(capture, "packet of 4087 bytes is too long for the SOCKS relay"));
}

TEST(Socks, RelayHeadersAreChecked) {
  struct Case {
    std::vector<uint8_t> datagram;
    bool valid;
  };
  // A header has ten bytes: two reserved, the fragment number, the address type, four of IPv4
  // address and two of port. The second row is a header with no payload, which is valid and leaves
  // length 0, while nine bytes are too few.
  const Case cases[] = {
      {{0, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34, 'x'}, true},
      {{0, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34}, true},
      {{0, 0, 0, 1, 127, 0, 0, 1, 0x12}, false},
      {{}, false},
      {{0, 0, 0, 3, 127, 0, 0, 1, 0x12, 0x34, 'x'}, false},  // a domain name
      {{0, 0, 1, 1, 127, 0, 0, 1, 0x12, 0x34, 'x'}, false},  // a fragment
      {{1, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34, 'x'}, false},
  };
  for (const Case& c : cases) {
    // UnwrapSocksRelay gets a writable buffer and changes the length, so it works on a copy and
    // c.datagram keeps the original size for the comparison.
    std::vector<uint8_t> data = c.datagram;
    int length = int(data.size());
    sockaddr_in sender{};
    EXPECT_EQ(Net::UnwrapSocksRelay(data.data(), &length, &sender), c.valid);
    if (c.valid) {
      EXPECT_EQ(length, int(c.datagram.size()) - Net::kSocksRelayHeader);
      EXPECT_EQ(ntohs(sender.sin_port), 0x1234);
      EXPECT_EQ(sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    }
  }
}

// A proxy that follows a script: for each step it reads the given number of bytes, then answers
// (optionally one byte at a time, to show that replies are read to their full length).
class ScriptedProxy {
 public:
  struct Step {
    size_t expect;
    std::string reply;
    bool trickle = false;
  };
  explicit ScriptedProxy(std::vector<Step> steps) : steps_(std::move(steps)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Listening begins before the thread starts, so a client may connect as soon as the
    // constructor returns. Until accept is called, the connection waits in the backlog.
    listen(listener_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedProxy() {
    // Wakes the thread if it still sits in accept because no client came; otherwise join would
    // never return. The descriptor is closed only after the join, so that its number can't be
    // reused while the thread still has it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  // What the client sent, available once the client is done.
  std::string Received() {
    // Joining makes received_ complete and safe to read without a lock, but blocks until the
    // script ends, so a client must have connected by then. The empty thread put in its place
    // gives the destructor something to join.
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  void Serve() {
    int client = accept(listener_, nullptr, nullptr);
    if (client == -1) return;
    for (const Step& step : steps_) {
      std::string got(step.expect, '\0');
      size_t have = 0;
      // TCP may hand over a request in pieces, so reading goes on until the step's count is
      // reached or the client hangs up.
      while (have < step.expect) {
        long n = recv(client, got.data() + have, step.expect - have, 0);
        if (n <= 0) break;
        have += size_t(n);
      }
      // Bytes of an incomplete request are kept too, so the test can see how far the client got.
      received_ += got.substr(0, have);
      if (have < step.expect) break;
      if (step.trickle) {
        for (char c : step.reply) {
          // Without MSG_NOSIGNAL, a client that has already hung up would cause a SIGPIPE and end
          // the whole test program.
          send(client, &c, 1, MSG_NOSIGNAL);
          // The pause makes it likely that the client reads the bytes one by one and not as a
          // single block.
          std::this_thread::sleep_for(2ms);
        }
      } else {
        send(client, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
      }
    }
    // The end of the stream is what tells the client that a truncated reply has no more to come.
    close(client);
  }

  std::vector<Step> steps_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

// Takes ints so that values above 127 can be written without a cast, and keeps zero bytes, at
// which a string built from a literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(char(v));
  return bytes;
}

TEST(Socks, MalformedProxyRepliesAreRefused) {
  const std::string greeting = Bytes({5, 1, 0});
  // Version 5, command 3 for UDP association, a reserved byte, address type 1 and the address
  // 0.0.0.0. Two bytes of port follow, which make up the ten the script waits for.
  const std::string associate = Bytes({5, 3, 0, 1, 0, 0, 0, 0});
  struct Case {
    const char* name;
    std::vector<ScriptedProxy::Step> steps;
    const char* notice;  // null: the relay is set up
  };
  const Case cases[] = {
      {"truncated greeting reply", {{3, Bytes({5})}}, "NET_OpenSocks: bad response"},
      {"wrong version", {{3, Bytes({4, 0})}}, "NET_OpenSocks: bad response"},
      {"no acceptable method", {{3, Bytes({5, 0xFF})}}, "NET_OpenSocks: request denied"},
      {"associate refused",
       {{3, Bytes({5, 0})}, {10, Bytes({5, 1, 0, 1})}},
       "NET_OpenSocks: request denied: 1"},
      {"relay by name",
       {{3, Bytes({5, 0})}, {10, Bytes({5, 0, 0, 3, 4, 'h', 'o', 's', 't'})}},
       "NET_OpenSocks: relay address is not IPV4: 3"},
      {"truncated associate reply",
       {{3, Bytes({5, 0})}, {10, Bytes({5, 0, 0, 1, 127, 0})}},
       "NET_OpenSocks: bad response"},
      {"reply in pieces",
       {{3, Bytes({5, 0}), true}, {10, Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39}), true}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetTest::FreshCapture capture;
    ScriptedProxy proxy(c.steps);
    NetTest::ScopedNetwork network(SocksSettings(proxy.Port()));
    // The handshake is over once ScopedNetwork has been constructed, so the script has ended or is
    // about to, and joining it is possible.
    std::string sent = proxy.Received();
    EXPECT_EQ(sent.substr(0, 3), greeting);
    if (c.notice != nullptr) {
      EXPECT_TRUE(Logged(capture, c.notice));
      EXPECT_FALSE(Net::Sockets().usingSocks);
    } else {
      ASSERT_TRUE(Net::Sockets().usingSocks);
      EXPECT_EQ(sent.substr(3, 8), associate);
      // The last two bytes of the reply, 0x30 and 0x39, are the relay's port, 12345.
      EXPECT_EQ(ntohs(Net::Sockets().socksRelay.sin_port), 0x3039);
    }
  }
}

// The greeting offers two methods and the proxy picks number 2. The credentials then take 3 + 2 *
// 255 = 513 bytes: a version, two length bytes and both texts.
TEST(Socks, CredentialsOfTheLongestLengthFit) {
  std::string user(Net::kMaxSocksCredential, 'u');
  std::string password(Net::kMaxSocksCredential, 'p');
  ScriptedProxy proxy({{4, Bytes({5, 2})},
                       {3 + 2 * user.size(), Bytes({1, 0})},
                       {10, Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 9})}});
  NetTest::ScopedNetwork network(SocksSettings(proxy.Port(), user, password));
  EXPECT_TRUE(Net::Sockets().usingSocks);
  std::string sent = proxy.Received();
  EXPECT_EQ(sent.substr(0, 4), Bytes({5, 2, 0, 2}));
  EXPECT_EQ(sent.substr(4, 2 + user.size()), Bytes({1, 255}) + user);
  // The password's length byte comes after the greeting of 4, the version, the first length byte
  // and the user name, so at 6 + 255 = 261.
  EXPECT_EQ(sent.substr(6 + user.size(), 1 + password.size()), Bytes({255}) + password);

  NetTest::FreshCapture capture;
  ScriptedProxy second({{4, Bytes({5, 2})}});
  // A name of 256 bytes can't be described by a single length byte, so the relay stays off and
  // nothing is cut short.
  NetTest::ScopedNetwork tooLong(SocksSettings(second.Port(), user + "u", password));
  EXPECT_FALSE(Net::Sockets().usingSocks);
  EXPECT_TRUE(Logged(capture, "user name and password may have at most 255 bytes each"));
}

}  // namespace
