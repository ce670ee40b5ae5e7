// A single server's full status: "serverstatus" and the "statusResponse" it asks for, kept in a
// status slot for the menus and printed when asked by hand.
#include <cstdio>
#include <string>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerList.h"
#include "engine/client/state/AddressArgs.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/network/OutOfBand.h"

namespace {

// The printed answer has a line per setting and player, all of one format: none of them may be
// folded away as a repeat.
const Log::Logger& StatusPrinter() {
  // The lambda runs once, on the first call; every later call gets the same logger.
  static const Log::Logger logger = [] {
    Log::Logger copy = Log::DefaultLogger();
    copy.SetSuppression(false);
    return copy;
  }();
  return logger;
}

// Text never grows past kMaxStatusString - 1 characters; what does not fit is dropped without a
// message. With a limit of 10, a text of 7 characters takes 2 more. The inner min keeps the
// unsigned subtraction from wrapping round when the text is already longer.
void Append(std::string& text, const std::string& more) {
  const std::size_t room =
      Browser::kMaxStatusString - 1 - std::min(text.size(), Browser::kMaxStatusString - 1);
  text.append(more, 0, std::min(room, more.size()));
}

// The name is all that follows the second blank, quotes and inner blanks included: 3 17 "p" gives
// score 3, ping 17 and "p". With fewer than two blanks it is "unknown", and a number that cannot
// be read stays 0.
void PrintPlayer(int index, const std::string& line) {
  int score = 0;
  int ping = 0;
  std::sscanf(line.c_str(), "%d %d", &score, &ping);
  std::size_t blank = line.find(' ');
  if (blank != std::string::npos) blank = line.find(' ', blank + 1);
  const std::string name = blank == std::string::npos ? "unknown" : line.substr(blank + 1);
  StatusPrinter().Notice("%-2d   %-3d    %-3d   %s", index, score, ping, name);
}

}  // namespace

// Some slot is always returned, still holding its old contents, so the caller has to fill it. The
// address is searched first, so that a server asked twice keeps one slot.
ServerStatusSlot& CL_GetServerStatus(const netadr_t& address) {
  for (ServerStatusSlot& slot : serverBrowser.statuses) {
    if (NET_CompareAdr(address, slot.address)) return slot;
  }
  // A slot whose answer was already printed can be given away before one the menus may still read.
  for (ServerStatusSlot& slot : serverBrowser.statuses) {
    if (slot.retrieved) return slot;
  }
  ServerStatusSlot* oldest = &serverBrowser.statuses[0];
  for (ServerStatusSlot& slot : serverBrowser.statuses) {
    if (slot.startTime < oldest->startTime) oldest = &slot;
  }
  return *oldest;
}

// Only sends the request and marks the slot; CL_ServerStatusResponse prints the answer when it
// arrives.
void CL_ServerStatus_f() {
  const Cmd::Args& args = Cmd::GetCurrentArgs();
  netadr_t address{};
  if (args.Argc() == 1) {
    if (cls.state != CA_ACTIVE || clc.demoplaying) {
      Log::Notice("Not connected to a server.");
      Cmd_PrintUsage("[-4|-6] <server>");
      return;
    }
    address = clc.serverAddress;
  } else {
    Client::AddressArgs target;
    if (!Client::ParseAddressArgs(args, target)) return;
    if (NET_StringToAdr(target.server.c_str(), &address, target.family) == 0) return;
  }
  Net::OutOfBandPrint(NS_CLIENT, address, "getstatus");
  ServerStatusSlot& slot = CL_GetServerStatus(address);
  // The response is matched to its slot by this address alone.
  slot.address = address;
  slot.pending = true;
  slot.print = true;
}

void CL_ServerStatusResponse(const netadr_t& from, msg_t* message) {
  ServerStatusSlot* slot = nullptr;
  for (ServerStatusSlot& candidate : serverBrowser.statuses) {
    if (NET_CompareAdr(from, candidate.address)) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    Browser::browserLog.Verbose("statusResponse from %s, which was not asked: ignored",
                                Net::AddressToString(from, true));
    return;
  }
  const std::string info = MSG_ReadStringLine(message);
  slot->string.clear();
  Append(slot->string, info);
  if (slot->print) {
    StatusPrinter().Notice("Server settings:");
    for (const auto& [key, value] : InfoStringToMap(info)) {
      StatusPrinter().Notice("%-24s%s", key, value);
    }
  }
  Append(slot->string, "\\");
  if (slot->print) {
    StatusPrinter().Notice("\nPlayers:");
    StatusPrinter().Notice("num: score: ping: name:");
  }
  for (int index = 0;; ++index) {
    const std::string line = MSG_ReadStringLine(message);
    if (line.empty()) break;
    Append(slot->string, "\\" + line);
    if (slot->print) PrintPlayer(index, line);
  }
  Append(slot->string, "\\");
  slot->time = Sys::Milliseconds();
  slot->address = from;
  slot->pending = false;
  // Lets CL_GetServerStatus hand the slot to another server.
  if (slot->print) slot->retrieved = true;
}
