// The client side of a SOCKS5 UDP relay (RFC 1928) with user name and password authentication
// (RFC 1929). Every reply of the proxy is read to its full length before it is looked at.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/network/SocketState.h"
#include "engine/network/UdpSockets.h"

namespace Net {
namespace {

constexpr uint8_t kSocksVersion = 5;
constexpr uint8_t kMethodNone = 0;
constexpr uint8_t kMethodUserPassword = 2;
constexpr uint8_t kUserPasswordVersion = 1;
constexpr uint8_t kCommandUdpAssociate = 3;
constexpr uint8_t kAddressIpv4 = 1;
constexpr int kAssociateReplyLength = 10;

// The handshake, with its own error reporting; every step returns false after its message.
class SocksHandshake {
 public:
  // The descriptor is borrowed: this class doesn't close it, so the SocketFd in NET_OpenSocks has
  // to outlive the handshake.
  explicit SocksHandshake(int fd) : fd_(fd) {}

  bool Send(const uint8_t* bytes, size_t length) {
    while (length > 0) {
      // A stream socket may accept only part of the buffer, so the loop advances by what was taken
      // and sends the rest. MSG_NOSIGNAL turns a connection closed by the proxy into an error
      // return instead of a SIGPIPE that would end the process.
      long sent = send(fd_, bytes, length, MSG_NOSIGNAL);
      if (sent == -1 && errno == EINTR) continue;
      if (sent <= 0) {
        Log::Notice("NET_OpenSocks: send: %s", NET_ErrorString());
        return false;
      }
      bytes += sent;
      length -= size_t(sent);
    }
    return true;
  }

  // Reads exactly length bytes; a proxy that closes the connection early gave a bad response.
  bool Receive(uint8_t* bytes, size_t length) {
    while (length > 0) {
      long received = recv(fd_, bytes, length, 0);
      if (received == -1 && errno == EINTR) continue;
      // An expired receive timeout also lands here, since recv then fails with EAGAIN; a silent
      // proxy thus ends the handshake.
      if (received == -1) {
        Log::Notice("NET_OpenSocks: recv: %s", NET_ErrorString());
        return false;
      }
      if (received == 0) {
        Log::Notice("NET_OpenSocks: bad response");
        return false;
      }
      bytes += received;
      length -= size_t(received);
    }
    return true;
  }

  // Returns the chosen method, or -1.
  int Greet(bool withCredentials) {
    // The greeting is the version, the number of methods offered and then the methods, so the
    // second byte must match the count of bytes after it.
    const uint8_t withAuth[] = {kSocksVersion, 2, kMethodNone, kMethodUserPassword};
    const uint8_t plain[] = {kSocksVersion, 1, kMethodNone};
    bool sent = withCredentials ? Send(withAuth, sizeof(withAuth)) : Send(plain, sizeof(plain));
    uint8_t reply[2];
    if (!sent || !Receive(reply, sizeof(reply))) return -1;
    if (reply[0] != kSocksVersion) {
      Log::Notice("NET_OpenSocks: bad response");
      return -1;
    }
    if (reply[1] != kMethodNone && reply[1] != kMethodUserPassword) {
      Log::Notice("NET_OpenSocks: request denied");
      return -1;
    }
    // The result may be 0 (no authentication), which is a success; callers must compare with -1
    // and not test for zero.
    return reply[1];
  }

  bool Authenticate(const char* user, const char* password) {
    size_t userLength = std::strlen(user);
    size_t passwordLength = std::strlen(password);
    // Each length travels in a single byte, and the request buffer has room for two credentials of
    // this size plus three other bytes. The test must come before the copies below.
    if (userLength > size_t(kMaxSocksCredential) || passwordLength > size_t(kMaxSocksCredential)) {
      Log::Notice("NET_OpenSocks: user name and password may have at most %d bytes each",
                  kMaxSocksCredential);
      return false;
    }
    uint8_t request[3 + 2 * kMaxSocksCredential];
    size_t length = 0;
    // The layout is version, user length, user, password length, password, without terminators.
    // User "ab" with password "xyz" gives 1, 2, a, b, 3, x, y, z: 8 bytes.
    request[length++] = kUserPasswordVersion;
    request[length++] = uint8_t(userLength);
    std::memcpy(request + length, user, userLength);
    length += userLength;
    request[length++] = uint8_t(passwordLength);
    std::memcpy(request + length, password, passwordLength);
    length += passwordLength;
    bool sent = Send(request, length);
    std::memset(request, 0, sizeof(request));
    uint8_t reply[2];
    if (!sent || !Receive(reply, sizeof(reply))) return false;
    if (reply[0] != kUserPasswordVersion) {
      Log::Notice("NET_OpenSocks: bad response");
      return false;
    }
    if (reply[1] != 0) {
      Log::Notice("NET_OpenSocks: authentication failed");
      return false;
    }
    return true;
  }

  bool Associate(int localPort, sockaddr_in* relay) {
    // Bytes 4 to 7 stay zero, so the request names no local address, only the port at offset 8.
    // Port 27960 is 0x6D38 and goes out as 6D 38.
    uint8_t request[kAssociateReplyLength] = {kSocksVersion, kCommandUdpAssociate, 0, kAddressIpv4};
    uint16_t port = htons(uint16_t(localPort));
    std::memcpy(request + 8, &port, 2);
    if (!Send(request, sizeof(request))) return false;
    uint8_t reply[kAssociateReplyLength];
    // The reply is read in steps of 2, 2 and 6 bytes. A refusal or another address type can have a
    // different length, and waiting for all 10 bytes at once could then stall until the timeout.
    if (!Receive(reply, 2)) return false;
    if (reply[0] != kSocksVersion) {
      Log::Notice("NET_OpenSocks: bad response");
      return false;
    }
    if (reply[1] != 0) {
      Log::Notice("NET_OpenSocks: request denied: %i", reply[1]);
      return false;
    }
    if (!Receive(reply + 2, 2)) return false;
    if (reply[3] != kAddressIpv4) {
      Log::Notice("NET_OpenSocks: relay address is not IPV4: %i", reply[3]);
      return false;
    }
    if (!Receive(reply + 4, kAssociateReplyLength - 4)) return false;
    *relay = sockaddr_in{};
    relay->sin_family = AF_INET;
    // Address and port arrive in network byte order, which is also how sockaddr_in holds them, so
    // they are copied without conversion.
    std::memcpy(&relay->sin_addr, reply + 4, 4);
    std::memcpy(&relay->sin_port, reply + 8, 2);
    return true;
  }

 private:
  int fd_;
};

// A proxy that stops answering must not hang the engine.
void SetTimeouts(int fd) {
  // The limit applies to each blocking call, not to the handshake as a whole.
  timeval timeout{kSocksTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

}  // namespace

long SendThroughSocksRelay(const sockaddr_in& to, const void* data, int length) {
  if (length > kSocksRelayPayload) {
    Log::Notice("Sys_SendPacket: packet of %i bytes is too long for the SOCKS relay, discarded",
                length);
    // Zero rather than -1, because Sys_SendPacket takes -1 for a failed sendto and would log a
    // second message with an unrelated errno.
    return 0;
  }
  uint8_t packet[kSocksRelayBuffer] = {0, 0, 0, kAddressIpv4};
  std::memcpy(packet + 4, &to.sin_addr, 4);
  std::memcpy(packet + 8, &to.sin_port, 2);
  std::memcpy(packet + kSocksRelayHeader, data, size_t(length));
  const SocketState& state = Sockets();
  // The datagram leaves from the IPv4 socket whose port was announced to the proxy. The count
  // returned includes the header: 100 bytes of payload give 110.
  return sendto(state.ip.Get(), packet, size_t(length + kSocksRelayHeader), 0,
                reinterpret_cast<const sockaddr*>(&state.socksRelay), sizeof(state.socksRelay));
}

bool FromSocksRelay(const sockaddr_in& sender) {
  const sockaddr_in& relay = Sockets().socksRelay;
  // Both sides are in network byte order, so they compare directly.
  return sender.sin_family == AF_INET && sender.sin_port == relay.sin_port &&
         sender.sin_addr.s_addr == relay.sin_addr.s_addr;
}

// RFC 1928, section 7: two reserved zero bytes, fragment number 0, address type IPv4.
bool UnwrapSocksRelay(uint8_t* data, int* length, sockaddr_in* sender) {
  // The length test comes first because the others read the header bytes. Exactly 10 bytes is
  // valid and leaves an empty payload; a non-zero fragment number is refused, as fragments aren't
  // reassembled.
  if (*length < kSocksRelayHeader || data[0] != 0 || data[1] != 0 || data[2] != 0 ||
      data[3] != kAddressIpv4) {
    return false;
  }
  *sender = sockaddr_in{};
  sender->sin_family = AF_INET;
  std::memcpy(&sender->sin_addr, data + 4, 4);
  std::memcpy(&sender->sin_port, data + 8, 2);
  *length -= kSocksRelayHeader;
  // Source and destination overlap once the payload is longer than the header, which memcpy does
  // not allow.
  std::memmove(data, data + kSocksRelayHeader, size_t(*length));
  return true;
}

}  // namespace Net

// Connects to the proxy and runs the handshake in its fixed order: greeting, authentication if the
// proxy chose it, association. The shared state is switched off first and on again only after the
// last step, so each early return leaves usingSocks false and Sys_SendPacket sending IPv4 packets
// directly. The local SocketFd closes the connection on those returns.
void NET_OpenSocks(int localPort) {
  Net::SocketState& state = Net::Sockets();
  state.usingSocks = false;
  state.socks.Reset();
  Log::Notice("Opening connection to SOCKS server.");

  Net::SocketFd connection(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!connection.Open()) {
    Log::Warn("NET_OpenSocks: socket: %s", NET_ErrorString());
    return;
  }
  // Set before connect, so that the handshake calls that follow are already bounded.
  Net::SetTimeouts(connection.Get());

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* server = nullptr;
  int error = getaddrinfo(Cvar_VariableString("net_socksServer"), nullptr, &hints, &server);
  if (error != 0) {
    Log::Warn("NET_OpenSocks: gethostbyname: %s", gai_strerror(error));
    return;
  }
  sockaddr_in proxy;
  // The hints ask for AF_INET, so the first result is a sockaddr_in. It is copied out before the
  // list is freed, and its port is filled in afterwards because no service was passed to
  // getaddrinfo.
  std::memcpy(&proxy, server->ai_addr, sizeof(proxy));
  freeaddrinfo(server);
  proxy.sin_port = htons(uint16_t(int(Cvar_VariableValue("net_socksPort"))));
  if (connect(connection.Get(), reinterpret_cast<sockaddr*>(&proxy), sizeof(proxy)) == -1) {
    Log::Notice("NET_OpenSocks: connect: %s", NET_ErrorString());
    return;
  }

  const char* user = Cvar_VariableString("net_socksUsername");
  const char* password = Cvar_VariableString("net_socksPassword");
  Net::SocksHandshake handshake(connection.Get());
  int method = handshake.Greet(user[0] != '\0' || password[0] != '\0');
  if (method == -1) return;
  if (method == Net::kMethodUserPassword && !handshake.Authenticate(user, password)) return;
  if (!handshake.Associate(localPort, &state.socksRelay)) return;

  // The connection has to stay open for as long as the relay is used, so ownership moves to the
  // shared state instead of ending with this function.
  state.socks = std::move(connection);
  state.usingSocks = true;
}
