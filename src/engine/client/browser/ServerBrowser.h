// The server browser's commands and the connectionless answers it takes: "globalservers",
// "localservers", "ping" and "serverstatus"; the masters' lists, the servers' "infoResponse" and
// "statusResponse". The records are in ServerList.h. Main thread only.
#pragma once

#include <string>

#include "engine/network/NetAddress.h"

struct msg_t;
struct ServerStatusSlot;

// Registers the commands.
void CL_InitServerBrowser();

void CL_GlobalServers_f();
void CL_LocalServers_f();
void CL_Ping_f();
void CL_ServerStatus_f();

// A master's list ("getserversResponse", or with IPv6 entries "getserversExtResponse"), read from
// the start of the packet; only from a master the last "globalservers" asked.
void CL_ServersResponsePacket(const netadr_t& from, msg_t* message, bool extended);
// A master's IPv4/IPv6 address pairs ("getserversExtResponseLinks"), the same way.
void CL_ServerLinksResponsePacket(const netadr_t& from, msg_t* message);
// "infoResponse": the answer to a ping, or a server found by the LAN scan. The message is read
// from behind the command line.
void CL_ServerInfoPacket(const netadr_t& from, msg_t* message);
// "statusResponse", for the status slot that asked the sender.
void CL_ServerStatusResponse(const netadr_t& from, msg_t* message);

// Pings the address at time now (engine milliseconds) with a fresh 8-character challenge, in a
// free ping slot, else in the one sent earliest.
void CL_StartPing(const netadr_t& address, int now);
void CL_SendGetInfo(const netadr_t& address, const std::string& challenge);
// The status slot of the address, else one that was shown, else the oldest.
ServerStatusSlot& CL_GetServerStatus(const netadr_t& address);
