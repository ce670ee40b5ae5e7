/*
 * Opens, closes and uses the UDP sockets according to the "net_*" cvars. NET_Config compares the
 * wanted state with the one it recorded last time and closes, opens or leaves the sockets; opening
 * binds IPv6, then IPv4, then starts the SOCKS relay with the bound IPv4 port. Outgoing packets
 * pass through NET_SendPacket, which picks out loopback and bot addresses, to Sys_SendPacket,
 * which chooses the socket and the relay. NET_GetPacket polls the sockets and removes the relay
 * header. All of this works on the one SocketState returned by Sockets().
 */
#include "engine/network/UdpSockets.h"

#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/network/NetDebug.h"
#include "engine/network/Resolver.h"
#include "engine/network/SocketState.h"

namespace Net {
namespace {

// Filled afresh by FetchCvars on each NET_Config call and passed down from there; the cvars
// themselves belong to the registry.
struct NetCvars {
  cvar_t* enabled;
  cvar_t* ip;
  cvar_t* ip6;
  cvar_t* port;
  cvar_t* port6;
  cvar_t* mcast6addr;
  cvar_t* mcast6iface;
  cvar_t* socksEnabled;
  cvar_t* socksServer;
  cvar_t* socksPort;
  cvar_t* socksUsername;
  cvar_t* socksPassword;
};

// These two record what the last NET_Config call applied; it compares them with the new request to
// decide whether anything has to be done.
bool networkingEnabled = false;
bool serverWasRunning = false;
MasterResolver masterResolver = nullptr;

cvar_t* RegisterNetCvar(const char* name, const char* value, int extraFlags = 0) {
  cvar_t* cvar = Cvar_Get(name, value, Cvar::LATCH_LEGACY | extraFlags);
  // Later code dereferences the pointers without testing them, so a failed registration is fatal
  // here.
  if (cvar == nullptr) Sys::Error("NET_Config: cannot register %s", name);
  return cvar;
}

// Registers or fetches the cvars; true when any of them changed since the last call.
bool FetchCvars(NetCvars& cvars) {
  cvars.enabled = RegisterNetCvar("net_enabled", "3");
  cvars.ip = RegisterNetCvar("net_ip", "0.0.0.0");
  cvars.ip6 = RegisterNetCvar("net_ip6", "::");
  cvars.port = RegisterNetCvar("net_port", "27960");
  cvars.port6 = RegisterNetCvar("net_port6", "27960");
  cvars.mcast6addr = RegisterNetCvar("net_mcast6addr", "ff04::7665:6c61:7269:6e37");
  cvars.mcast6iface = RegisterNetCvar("net_mcast6iface", "");
  cvars.socksEnabled = RegisterNetCvar("net_socksEnabled", "0");
  cvars.socksServer = RegisterNetCvar("net_socksServer", "");
  cvars.socksPort = RegisterNetCvar("net_socksPort", "1080");
  cvars.socksUsername = RegisterNetCvar("net_socksUsername", "");
  cvars.socksPassword = RegisterNetCvar("net_socksPassword", "", Cvar::SECRET);
  bool modified = false;
  for (cvar_t* cvar : {cvars.enabled, cvars.ip, cvars.ip6, cvars.port, cvars.port6,
                       cvars.mcast6addr, cvars.mcast6iface, cvars.socksEnabled, cvars.socksServer,
                       cvars.socksPort, cvars.socksUsername, cvars.socksPassword}) {
    // The loop visits each cvar even after a change is found, because a flag left set would cause
    // another reopening on the next call.
    if (cvar->modified) modified = true;
    cvar->modified = 0;
  }
  return modified;
}

bool ServerRunning() {
  cvar_t* running = Cvar_FindVar("sv_running");
  // A missing "sv_running" counts as no server.
  return running != nullptr && running->integer != 0;
}

// A listen server's port: taken modulo 65536, with the privileged ports raised out of the way.
int ServerPort(int configured) {
  int port = configured & 0xFFFF;
  // Port 0 is left alone, as it asks for any free port. For example, 80 becomes 1024, and 65616
  // wraps to 80 and then also becomes 1024.
  if (port >= 1 && port < kLowestServerPort) port = kLowestServerPort;
  return port;
}

// The result may point into the caller's buffer, which therefore has to outlive its use. Eight
// bytes hold five digits and the terminator.
const char* PortText(int port, char (&buffer)[8]) {
  if (port == 0) return "*";
  std::snprintf(buffer, sizeof(buffer), "%d", port);
  return buffer;
}

int BoundPort(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  // The kernel picks the port when a socket is bound to port 0, so it has to be asked for it. A
  // failed query gives 0.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// A UDP socket of the family, close-on-exec and non-blocking; -1 with the warning on failure.
int NewUdpSocket(int family, const char* who, int* error) {
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd == -1) {
    *error = errno;
    Log::Warn("%s: socket: %s", who, NET_ErrorString());
    return -1;
  }
  int nonBlocking = 1;
  // NET_GetPacket reads each open socket in turn; a blocking one without data would stall the
  // engine there.
  if (ioctl(fd, FIONBIO, &nonBlocking) == -1) {
    Log::Warn("%s: ioctl FIONBIO: %s", who, NET_ErrorString());
    *error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

int NET_IPSocket(const char* bindAddress, int port, int* boundPort, int* error) {
  *error = 0;
  char portText[8];
  Log::Notice("Opening IP socket: %s:%s", bindAddress, PortText(port, portText));
  int fd = NewUdpSocket(AF_INET, "NET_IPSocket", error);
  if (fd == -1) return -1;
  int broadcast = 1;
  // A failure is only a warning, since the socket can still serve ordinary addresses.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof(broadcast)) == -1) {
    Log::Warn("NET_IPSocket: setsockopt SO_BROADCAST: %s", NET_ErrorString());
  }
  sockaddr_in address{};
  // An empty address skips the conversion and leaves the zeroed structure, which means all local
  // interfaces. An address that can't be converted returns -1 with error still 0.
  if (bindAddress[0] != '\0' &&
      !Sys_StringToSockaddr(bindAddress, reinterpret_cast<sockaddr*>(&address), sizeof(address),
                            AF_INET)) {
    close(fd);
    return -1;
  }
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == -1) {
    Log::Warn("NET_IPSocket: bind: %s", NET_ErrorString());
    *error = errno;
    close(fd);
    return -1;
  }
  *boundPort = port != 0 ? port : BoundPort(fd);
  return fd;
}

// Tries the port and those after it (one attempt for port 0, which takes any free port); the port
// bound, or 0 when every attempt failed.
template <typename Open>
int OpenWithPortSearch(SocketFd& socket, int port, const char* failure, Open open) {
  // From port 27960 the search goes up to 27969. Port 0 gets one attempt, as the system already
  // picks from the free ports.
  int attempts = port != 0 ? kPortAttempts : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    int error = 0;
    int boundPort = 0;
    int fd = open(port, &boundPort, &error);
    if (fd != -1) {
      socket.Reset(fd);
      return boundPort;
    }
    // The address family is missing from the system, so other ports would fail in the same way.
    if (error == EAFNOSUPPORT) break;
    // After 65535 the search continues at 1024, which avoids both port 0 and the privileged ports.
    if (port != 0) port = port == 0xFFFF ? kLowestServerPort : port + 1;
  }
  Log::Warn("%s", failure);
  return 0;
}

void CloseSockets() {
  SocketState& state = Sockets();
  state.ip.Reset();
  state.multicast.Reset();
  // The flag says that the IPv6 socket serves as the multicast socket, so it must not outlive that
  // socket.
  state.multicastOnIp6 = false;
  state.ip6.Reset();
  state.socks.Reset();
  state.usingSocks = false;
}

void SetReadOnly(const char* name, int value) {
  Cvar_Get(name, "0", Cvar::READ_ONLY);
  Cvar_Set(name, Str::Format("%d", value).c_str());
}

// Multicast is switched off through "net_enabled" itself, so that the choice shows and persists.
void DisableMulticast(const NetCvars& cvars) {
  // The bit is added to the others, so the IPv4 and IPv6 choices survive. The running flags are
  // set as well as the cvar because Sys_SendPacket consults EnabledFlags.
  int flags = cvars.enabled->integer | DISABLE_MULTICAST;
  SetEnabledFlags(EnabledFlags() | DISABLE_MULTICAST);
  if (flags != cvars.enabled->integer) Cvar_Set("net_enabled", Str::Format("%d", flags).c_str());
}

void OpenSockets(const NetCvars& cvars, bool serverRunning) {
  SocketState& state = Sockets();
  int flags = cvars.enabled->integer;
  // Without a listen server the configured port is ignored and the system assigns one.
  int port = serverRunning ? ServerPort(cvars.port->integer) : 0;
  int port6 = serverRunning ? ServerPort(cvars.port6->integer) : 0;

  NET_GetLocalAddress();

  if (flags & ENABLE_IPV6) {
    port6 = OpenWithPortSearch(state.ip6, port6, "Couldn't bind to an IPv6 address.",
                               [&](int tryPort, int* boundPort, int* error) {
                                 int fd = NET_IP6Socket(cvars.ip6->string, tryPort, &state.boundIp6,
                                                        error);
                                 // NET_IP6Socket reports its port inside the bound address, in
                                 // network byte order, while the search expects a host-order
                                 // number.
                                 if (fd != -1) *boundPort = ntohs(state.boundIp6.sin6_port);
                                 return fd;
                               });
  }
  if (flags & ENABLE_IPV4) {
    port = OpenWithPortSearch(state.ip, port, "Couldn't bind to an IPv4 address.",
                              [&](int tryPort, int* boundPort, int* error) {
                                return NET_IPSocket(cvars.ip->string, tryPort, boundPort, error);
                              });
  }
  // This has to follow the IPv4 bind: the association request tells the proxy which local port the
  // datagrams will come from.
  if (port != 0 && cvars.socksEnabled->integer != 0) NET_OpenSocks(port);

  // Published after the search, because the bound port can differ from the configured one.
  SetReadOnly("net_currentPort", port);
  SetReadOnly("net_currentPort6", port6);

  if (cvars.mcast6addr->string[0] == '\0' ||
      !ConfigureMulticastGroup(cvars.mcast6addr->string, cvars.mcast6iface->string)) {
    Log::Warn(
        "NET_JoinMulticast6: Incorrect multicast address given, please set cvar %s to a sane "
        "value.\n",
        cvars.mcast6addr->name);
    // A bad group switches off multicast alone; the sockets opened above stay in use.
    DisableMulticast(cvars);
  }

  if (masterResolver != nullptr) masterResolver(0);
}

class NetRestartCmd : public Cmd::StaticCmd {
 public:
  NetRestartCmd() : StaticCmd("net_restart", "close and reopen the network sockets") {}
  void Run(const Cmd::Args&) const override { NET_Restart_f(); }
};
// Nothing refers to this object by name; it exists so that its constructor runs at startup.
const NetRestartCmd netRestartRegistration;

}  // namespace

// A function-local static is built on first use, so the state is ready even if another unit asks
// for it during static initialisation. Its SocketFd members close what is still open at exit.
SocketState& Sockets() {
  static SocketState state;
  return state;
}

void SetMasterResolver(MasterResolver resolver) { masterResolver = resolver; }

}  // namespace Net

void NET_Config(bool enable) {
  Net::NetCvars cvars;
  bool modified = Net::FetchCvars(cvars);
  Net::SetEnabledFlags(cvars.enabled->integer);
  bool serverRunning = Net::ServerRunning();
  // A "net_enabled" of 0 overrides the caller, so even NET_Config(true) then closes the sockets.
  if (cvars.enabled->integer == 0) enable = false;

  bool stop;
  bool start;
  if (enable == Net::networkingEnabled) {
    // With the state unchanged, only a modified cvar or a server starting or stopping matters. The
    // server counts because it decides between the configured ports and a system-chosen one.
    if (!modified && serverRunning == Net::serverWasRunning) return;
    // If networking is on, this closes and reopens the sockets. If it is off, both are false and
    // the change is merely recorded.
    stop = start = enable;
  } else {
    start = enable;
    stop = !enable;
  }
  Net::serverWasRunning = serverRunning;
  Net::networkingEnabled = enable;

  // Closing comes before opening, so that a reopened socket can take the same port again.
  if (stop) Net::CloseSockets();
  if (start && cvars.enabled->integer != 0) Net::OpenSockets(cvars, serverRunning);
}

void NET_Restart_f() {
  // The first call records networking as off, so the last one sees a change of state and opens the
  // sockets even if no cvar was modified.
  NET_Config(false);
  if (Net::masterResolver != nullptr) Net::masterResolver(0);
  Net::StopResolver();
  NET_Config(true);
}

int NET_IP6Socket(const char* bindAddress, int port, sockaddr_in6* boundAddress, int* error) {
  *error = 0;
  char portText[8];
  // Null and empty both mean the unspecified address; bindTo then stays zeroed and the conversion
  // is skipped.
  const char* address = bindAddress != nullptr && bindAddress[0] != '\0' ? bindAddress : nullptr;
  if (address == nullptr) {
    Log::Notice("Opening IP6 socket: [::]:%s", Net::PortText(port, portText));
  } else if (std::strchr(address, ':') != nullptr) {
    Log::Notice("Opening IP6 socket: [%s]:%s", address, Net::PortText(port, portText));
  } else {
    Log::Notice("Opening IP6 socket: %s:%s", address, Net::PortText(port, portText));
  }
  int fd = Net::NewUdpSocket(AF_INET6, "NET_IP6Socket", error);
  if (fd == -1) return -1;
  // Keeps IPv4 traffic off this socket. Otherwise it could claim the port for both families and
  // make the IPv4 bind to the same number fail; the defaults of "net_port" and "net_port6" are
  // equal.
  int v6only = 1;
  if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only)) == -1) {
    Log::Warn("NET_IP6Socket: setsockopt IPV6_V6ONLY: %s", NET_ErrorString());
  }
  sockaddr_in6 bindTo{};
  if (address != nullptr && !Sys_StringToSockaddr(address, reinterpret_cast<sockaddr*>(&bindTo),
                                                  sizeof(bindTo), AF_INET6)) {
    close(fd);
    return -1;
  }
  bindTo.sin6_family = AF_INET6;
  bindTo.sin6_port = htons(uint16_t(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&bindTo), sizeof(bindTo)) == -1) {
    Log::Warn("NET_IP6Socket: bind: %s", NET_ErrorString());
    *error = errno;
    close(fd);
    return -1;
  }
  if (boundAddress != nullptr) {
    // For port 0 the structure still holds 0 after bind, so the assigned port is queried and
    // stored before the address is handed out.
    if (port == 0) bindTo.sin6_port = htons(uint16_t(Net::BoundPort(fd)));
    *boundAddress = bindTo;
  }
  return fd;
}

// Sends one datagram and reports nothing to the caller. A closed socket, or multicast while it is
// disabled, drops the packet silently. Loopback and bot addresses must be handled before this
// call, since their types end in Sys::Error.
void Sys_SendPacket(int length, const void* data, const netadr_t& to) {
  if (to.type != NA_BROADCAST && to.type != NA_IP && to.type != NA_IP6 && to.type != NA_IP_DUAL &&
      to.type != NA_MULTICAST6) {
    Sys::Error("Sys_SendPacket: bad address type");
  }
  Net::SocketState& state = Net::Sockets();
  netadr_t chosen = Net::ChosenForm(to);
  bool ipv6 = chosen.type == NA_IP6 || chosen.type == NA_MULTICAST6;
  const Net::SocketFd& socket = ipv6 ? state.ip6 : state.ip;
  if (!socket.Open()) return;
  if (chosen.type == NA_MULTICAST6 && (Net::EnabledFlags() & Net::DISABLE_MULTICAST)) return;

  sockaddr_storage address;
  NetadrToSockaddr(&to, reinterpret_cast<sockaddr*>(&address));
  long sent;
  // The relay carries IPv4 alone; IPv6 packets go out directly even while it is active.
  if (!ipv6 && state.usingSocks) {
    sent = Net::SendThroughSocksRelay(*reinterpret_cast<sockaddr_in*>(&address), data, length);
  } else {
    socklen_t size = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    sent =
        sendto(socket.Get(), data, size_t(length), 0, reinterpret_cast<sockaddr*>(&address), size);
  }
  if (sent != -1) return;
  // The send buffer is full. The packet is dropped, as UDP promises no delivery and waiting would
  // stall the main thread.
  if (errno == EAGAIN) return;
  if (errno == EADDRNOTAVAIL && to.type == NA_BROADCAST) return;
  Log::Notice(ipv6 ? "Sys_SendPacket (ipv6): %s" : "Sys_SendPacket (ipv4): %s", NET_ErrorString());
}

void NET_SendPacket(netsrc_t side, int length, const void* data, const netadr_t& to) {
  // This guards both paths below: a loopback slot holds at most kMaxMessageLength bytes, and a
  // negative length would become a huge size_t in sendto.
  if (length < 0 || length > Net::kMaxMessageLength) {
    Log::Notice("NET_SendPacket: oversize packet of %i bytes discarded", length);
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The length test protects the four byte reads; packets that don't begin with four 0xFF bytes
  // are not logged.
  if (Net::ShowPackets() && length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF &&
      bytes[2] == 0xFF && bytes[3] == 0xFF) {
    Log::Notice("send packet %4i", length);
  }
  switch (to.type) {
    case NA_LOOPBACK:
      Net::SendLoopPacket(side, data, length);
      return;
    case NA_BOT:
    case NA_BAD:
      return;
    default:
      Sys_SendPacket(length, data, to);
  }
}

namespace Net {
namespace {

// DISCARDED is kept apart from NOTHING because a datagram was consumed, and NET_GetPacket then
// ends the call instead of trying the next socket.
enum class Receive { NOTHING, PACKET, DISCARDED };

Receive ReceiveFrom(int fd, bool ipv4Socket, netadr_t* from, msg_t* message) {
  sockaddr_storage sender{};
  socklen_t senderLength = sizeof(sender);
  // A negative maxsize is raised to 0, because converted to size_t it would let recvfrom write far
  // past the buffer.
  long received = recvfrom(fd, message->data, size_t(std::max(message->maxsize, 0)), 0,
                           reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (received == -1) {
    if (errno != EAGAIN && errno != ECONNRESET) Log::Notice("NET_GetPacket: %s", NET_ErrorString());
    return Receive::NOTHING;
  }
  int length = int(received);
  // Done before the size check, whose message names the sender.
  SockaddrToNetadr(reinterpret_cast<sockaddr*>(&sender), from);
  // A datagram that fills the whole buffer may have been cut short.
  if (length >= message->maxsize) {
    // With a maxsize of 1400 the longest accepted datagram has 1399 bytes. For relayed packets the
    // limit includes the 10 header bytes.
    Log::Notice("Oversize packet from %s", NET_AdrToString(*from));
    return Receive::DISCARDED;
  }
  SocketState& state = Sockets();
  // Datagrams from other senders pass through unchanged even while the relay is in use. For those
  // from the relay, the sender found in the header replaces the relay's own address in from.
  if (ipv4Socket && state.usingSocks && sender.ss_family == AF_INET &&
      FromSocksRelay(*reinterpret_cast<sockaddr_in*>(&sender))) {
    sockaddr_in relayed{};
    if (!UnwrapSocksRelay(message->data, &length, &relayed)) return Receive::DISCARDED;
    SockaddrToNetadr(reinterpret_cast<sockaddr*>(&relayed), from);
  }
  // Reading starts at the beginning of the payload, and length no longer counts a relay header at
  // this point.
  message->readcount = 0;
  message->bit = 0;
  message->cursize = length;
  return Receive::PACKET;
}

}  // namespace
}  // namespace Net

bool NET_GetPacket(netadr_t* from, msg_t* message) {
  Net::SocketState& state = Net::Sockets();
  // The position matters: index 0 marks the IPv4 socket, the one that relay datagrams arrive on.
  // The third entry is -1 when multicast shares the IPv6 socket, which keeps that socket from
  // being read twice.
  int sockets[] = {state.ip.Get(), state.ip6.Get(), Net::SeparateMulticastFd()};
  for (int i = 0; i < 3; ++i) {
    if (sockets[i] == -1) continue;
    switch (Net::ReceiveFrom(sockets[i], i == 0, from, message)) {
      case Net::Receive::PACKET:
        return true;
      case Net::Receive::DISCARDED:
        return false;
      case Net::Receive::NOTHING:
        break;
    }
  }
  // False also follows a discarded datagram, so it does not prove that the sockets are empty.
  return false;
}
