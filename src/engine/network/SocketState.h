// State that the units of the socket layer share. Internal to the network folder; main thread only.
#pragma once

#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>

namespace Net {

// Owns one socket descriptor (-1 when closed) and closes it when destroyed or reset. Moved, never
// copied.
class SocketFd {
 public:
  SocketFd() = default;
  explicit SocketFd(int fd) : fd_(fd) {}
  SocketFd(SocketFd&& other) noexcept : fd_(other.Release()) {}
  SocketFd& operator=(SocketFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd() { Reset(); }

  int Get() const { return fd_; }
  bool Open() const { return fd_ != -1; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ != -1) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct SocketState {
  SocketFd ip;
  SocketFd ip6;
  // A multicast socket of its own; when multicastOnIp6 is set the IPv6 socket serves instead.
  SocketFd multicast;
  bool multicastOnIp6 = false;
  SocketFd socks;  // the TCP connection that keeps the relay's association alive
  bool usingSocks = false;
  sockaddr_in socksRelay{};
  sockaddr_in6 boundIp6{};
  ipv6_mreq group{};  // the multicast group and its interface index
};

SocketState& Sockets();

bool MulticastOpen();
// The descriptor the multicast group is read from when it is not the IPv6 socket, else -1.
int SeparateMulticastFd();
// Takes the group from "net_mcast6addr" and "net_mcast6iface"; false when it is unusable.
bool ConfigureMulticastGroup(const char* groupText, const char* interfaceName);
const uint8_t* MulticastGroupAddress();

// Sends a datagram for an IPv4 destination through the SOCKS relay; the result is sendto's.
long SendThroughSocksRelay(const sockaddr_in& to, const void* data, int length);
// Strips the relay header from a datagram that came from the relay, in place. False when the
// header is malformed (the datagram is to be discarded).
bool UnwrapSocksRelay(uint8_t* data, int* length, sockaddr_in* sender);
bool FromSocksRelay(const sockaddr_in& sender);

// Puts a packet into the queue that the other side reads.
void SendLoopPacket(int fromSide, const void* data, int length);

}  // namespace Net
