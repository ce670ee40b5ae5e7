// A UDP socket of the test's own on 127.0.0.1, standing for another host: it sends out-of-band
// packets to the engine's server socket and reads the packets that come to it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/network/OutOfBand.h"
#include "engine/network/tests/NetTestSupport.h"

namespace ServerTest {

class UdpPeer {
 public:
  UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    socklen_t length = sizeof(local);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~UdpPeer() { close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int Port() const { return port_; }
  // The peer's address in the engine's text form.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The header and the text to the engine's IPv4 socket.
  void Send(const std::string& text) const { SendRaw(Net::OOBHeader() + text); }

  // The bytes as they stand to the engine's IPv4 socket.
  void SendRaw(const std::string& packet) const { SendRawTo(NetTest::CurrentPort(), packet); }

  // The header and the text to another process's socket on 127.0.0.1.
  void SendTo(int port, const std::string& text) const { SendRawTo(port, Net::OOBHeader() + text); }

  void SendRawTo(int port, const std::string& packet) const {
    sockaddr_in engine{};
    engine.sin_family = AF_INET;
    engine.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    engine.sin_port = htons(uint16_t(port));
    sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&engine),
           sizeof(engine));
  }

  // The next out-of-band packet without its header, or nothing within the wait. The buffer takes
  // any datagram, so a packet longer than the engine's messages shows as such.
  std::optional<std::string> Receive(std::chrono::milliseconds wait) const {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, int(wait.count())) <= 0) return std::nullopt;
    std::vector<char> buffer(kLargestDatagram);
    long got = recv(fd_, buffer.data(), buffer.size(), 0);
    if (got < Net::kOOBHeaderLength) return std::nullopt;
    std::string packet(buffer.data(), std::size_t(got));
    EXPECT_EQ(packet.substr(0, Net::kOOBHeaderLength), Net::OOBHeader());
    return packet.substr(Net::kOOBHeaderLength);
  }

  // Every packet until none has come for the wait.
  std::vector<std::string> ReceiveAll(std::chrono::milliseconds wait) const {
    std::vector<std::string> packets;
    while (std::optional<std::string> packet = Receive(wait)) packets.push_back(*packet);
    return packets;
  }

 private:
  static constexpr std::size_t kLargestDatagram = 65536;

  int fd_ = -1;
  int port_ = 0;
};

}  // namespace ServerTest
