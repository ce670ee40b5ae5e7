// LAN discovery through the IPv6 multicast group, between two network namespaces that the test
// makes and joins with a veth pair: the listen server on one end, the client on the other. The
// machine's own interfaces are never used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/network/tests/NetTestSupport.h"

namespace {

// Two namespaces joined by a veth pair, with duplicate address detection off so that the
// link-local addresses are usable at once. Removed again when destroyed.
class VethPair {
 public:
  VethPair() {
    std::string id = std::to_string(getpid());
    server_ = "cvxs" + id;
    client_ = "cvxc" + id;
    serverInterface_ = "vs" + id;
    clientInterface_ = "vc" + id;
    if (NetTest::Run({"ip", "netns", "add", server_}) != 0) {
      skip_ = "cannot create a network namespace with 'ip netns add' (needs root and iproute2)";
      return;
    }
    created_.push_back(server_);
    if (NetTest::Run({"ip", "netns", "add", client_}) != 0) {
      skip_ = "cannot create a second network namespace";
      return;
    }
    created_.push_back(client_);
    for (const std::string& ns : created_) {
      if (!Ok({"ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.default.accept_dad=0"}) ||
          !Ok({"ip", "-n", ns, "link", "set", "lo", "up"})) {
        return;
      }
    }
    if (!Ok({"ip", "link", "add", serverInterface_, "netns", server_, "type", "veth", "peer",
             "name", clientInterface_, "netns", client_}) ||
        !Ok({"ip", "-n", server_, "addr", "add", "fd5e::1/64", "dev", serverInterface_, "nodad"}) ||
        !Ok({"ip", "-n", server_, "link", "set", serverInterface_, "up"}) ||
        !Ok({"ip", "-n", client_, "link", "set", clientInterface_, "up"})) {
      return;
    }
  }
  ~VethPair() {
    for (const std::string& ns : created_) NetTest::Run({"ip", "netns", "del", ns});
  }

  const std::string& SkipReason() const { return skip_; }

  std::vector<std::string> InServer(std::vector<std::string> args) const {
    return Inside(server_, NetTest::PeerCommand(std::move(args)));
  }
  std::vector<std::string> InClient(std::vector<std::string> args) const {
    return Inside(client_, NetTest::PeerCommand(std::move(args)));
  }
  const std::string& ServerInterface() const { return serverInterface_; }
  const std::string& ClientInterface() const { return clientInterface_; }

 private:
  bool Ok(const std::vector<std::string>& command) {
    if (NetTest::Run(command) == 0) return true;
    skip_ = "setting up the namespaces failed at: " + command[0] + " " + command[1] + " " +
            command[2] + " " + command[3];
    return false;
  }
  static std::vector<std::string> Inside(const std::string& ns, std::vector<std::string> command) {
    std::vector<std::string> full = {"ip", "netns", "exec", ns};
    full.insert(full.end(), command.begin(), command.end());
    return full;
  }

  std::string server_, client_, serverInterface_, clientInterface_;
  std::vector<std::string> created_;
  std::string skip_;
};

TEST(Multicast, ClientFindsTheListenServerThroughTheGroup) {
  VethPair link;
  if (!link.SkipReason().empty()) GTEST_SKIP() << link.SkipReason();
  struct Case {
    const char* name;
    const char* bindAddress;  // the server's "net_ip6"
  };
  // Bound to the unspecified address the IPv6 socket itself joins; bound to its own address the
  // server opens a socket of its own on the group.
  const Case cases[] = {{"shared socket", "::"}, {"separate socket", "fd5e::1"}};
  // qemu-user does not pass IPV6_MULTICAST_IF on, so under emulation the system picks the
  // interface (each namespace has only the one).
  bool emulated = !NetTest::EmulatorWords().empty();
  std::string serverInterface = emulated ? "" : link.ServerInterface();
  std::string clientInterface = emulated ? "" : link.ClientInterface();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetTest::Child server(link.InServer({"lan-server", serverInterface, c.bindAddress}));
    ASSERT_TRUE(server.Started());
    std::optional<std::string> ports = server.ReadLine();
    ASSERT_TRUE(ports.has_value());
    EXPECT_EQ(ports->substr(ports->size() - 6), " 27960") << *ports;

    NetTest::Child client(link.InClient({"lan-client", clientInterface}));
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(client.ReadLine().has_value());  // its ports
    std::optional<std::string> reply = client.ReadLine();
    ASSERT_TRUE(reply.has_value()) << "no server answered on the multicast group";
    // The server answered the client's link-local address, scope included.
    std::optional<std::string> asked = server.ReadLine();
    ASSERT_TRUE(asked.has_value());
    EXPECT_NE(asked->find("asked by [fe80::"), std::string::npos) << *asked;
    EXPECT_NE(asked->find("%" + link.ServerInterface() + "]:"), std::string::npos) << *asked;
    EXPECT_NE(reply->find(": infoResponse lan-probe"), std::string::npos) << *reply;
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_EQ(server.Wait(), 0);
  }
}

}  // namespace
