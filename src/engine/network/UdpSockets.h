// The engine's UDP sockets: one IPv4 and one IPv6 socket, the IPv6 LAN multicast socket while a
// listen server runs, the optional SOCKS5 relay for IPv4, and the two in-process loopback queues
// between the local client and the local listen server.
//
// Sockets are non-blocking; nothing here waits for a packet. Sending and receiving use fixed
// buffers only. Main thread only.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "engine/network/NetAddress.h"
#include "engine/network/Protocol.h"

struct msg_t;

// Which side of the engine a packet belongs to; it selects the loopback queue.
enum netsrc_t : int32_t {
  NS_CLIENT = 0,
  NS_SERVER = 1,
};

namespace Net {

// Ports tried, one after the other, when the configured one is taken.
constexpr int kPortAttempts = 10;
// Ports below this are raised to it while a listen server runs.
constexpr int kLowestServerPort = 1024;

// Every loopback slot holds the largest message, so local replies of any size fit.
constexpr int kLoopbackSlots = 16;
constexpr int kLoopbackSlotSize = kMaxMessageLength;

// The relay header (RFC 1928, section 7) in front of every datagram through the SOCKS relay, and
// the room the relayed datagram has.
constexpr int kSocksRelayHeader = 10;
constexpr int kSocksRelayBuffer = 4096;
constexpr int kSocksRelayPayload = kSocksRelayBuffer - kSocksRelayHeader;
// The longest SOCKS5 user name and password (RFC 1929).
constexpr int kMaxSocksCredential = 255;
// How long the SOCKS handshake may wait for the proxy before it gives up.
constexpr int kSocksTimeoutSeconds = 10;

// What NET_Config and the "net_restart" command call to re-resolve the master servers (0 clears
// every master's resolution). The server's heartbeat code installs it; none by default.
using MasterResolver = void (*)(int familyMask);
void SetMasterResolver(MasterResolver resolver);

}  // namespace Net

// Opens, reopens or closes the sockets from the "net_*" cvars.
void NET_Config(bool enable);
// The "net_restart" command: closes the sockets, stops the DNS resolver and reopens them.
void NET_Restart_f();
// A bound non-blocking IPv6 UDP socket, or -1 (with the errno in error, 0 when the address could
// not be resolved). The caller owns the descriptor.
int NET_IP6Socket(const char* bindAddress, int port, sockaddr_in6* boundAddress, int* error);
void NET_OpenSocks(int localPort);
void NET_JoinMulticast6();
void NET_LeaveMulticast6();

// Sends one packet: into the other side's loopback queue, over UDP, or nowhere (bots, bad).
void NET_SendPacket(netsrc_t side, int length, const void* data, const netadr_t& to);
void Sys_SendPacket(int length, const void* data, const netadr_t& to);
// Reads at most one datagram into message (at most maxsize bytes); true when one was read.
bool NET_GetPacket(netadr_t* from, msg_t* message);
// Takes the next packet of a side's loopback queue; true when there was one.
bool NET_GetLoopPacket(netsrc_t side, netadr_t* from, msg_t* message);
