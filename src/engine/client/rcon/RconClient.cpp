/*
 * Turns two console commands into out-of-band packets and takes the answers that come back. A
 * request at level 0 or 1 goes straight to CL_RconSend. At level 2 it waits in "pending" while
 * "getchallenge" is out, and CL_RconChallengeResponse completes and sends it. A discovery leaves
 * its address in "discovering", without which CL_RconInfoResponse drops the answer.
 */
#include "engine/client/rcon/RconClient.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Crypto.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/network/OutOfBand.h"

namespace {

Cvar::Cvar<std::string> destination(
    "rcon.client.destination",
    "Destination address for rcon commands, if empty the current server.", Cvar::NONE, "");
Cvar::Cvar<std::string> password("rcon.client.password",
                                 "Password used to protect the remote console", Cvar::SECRET, "");
// The range keeps the value within 0 to 2, on which the cast to RconSecure in RconCmd::Run relies.
Cvar::Range<Cvar::Cvar<int>> secure(
    "rcon.client.secure",
    "How secure the Rcon protocol should be: 0: Allow unencrypted rcon, 1: Require encryption, 2: "
    "Require encryption and challenge check",
    Cvar::NONE, 0, 0, 2);

std::mutex pendingMutex;
std::vector<RconMessage> pending;
// The server the last "rconDiscover" asked, until it answers.
std::optional<netadr_t> discovering;

// The cvar counts only below CA_CONNECTED, the same split as in CL_RconAddress, so a connected
// client may leave it empty.
bool NoDestination() { return cls.state < CA_CONNECTED && destination.Get().empty(); }

class RconCmd : public Cmd::StaticCmd {
 public:
  RconCmd() : StaticCmd("rcon", Cmd::SYSTEM, "Sends a remote console command") {}

  void Run(const Cmd::Args& args) const override {
    if (password.Get().empty()) {
      Log::Notice("You must set '%s' before issuing an rcon command.", "rcon.client.password");
      return;
    }
    if (NoDestination()) {
      Log::Notice("Connect to a server or set the '%s' cvar to issue rcon commands",
                  "rcon.client.destination");
      return;
    }
    // Joining from argument 1 drops the word "rcon" and keeps the quoting: rcon say "hello there"
    // carries say "hello there". The challenge starts empty and is filled in when the server
    // answers.
    RconMessage message(CL_RconAddress(), args.JoinEscaped(1), RconSecure(secure.Get()),
                        password.Get(), "");
    if (message.secure != RconSecure::ENCRYPTED_CHALLENGE) {
      CL_RconSend(message);
      return;
    }
    {
      // The request is queued before the challenge is asked for, so that the answer finds it. The
      // lock ends with this block and isn't held while sending.
      std::lock_guard<std::mutex> lock(pendingMutex);
      pending.push_back(message);
    }
    Net::OutOfBandPrint(NS_CLIENT, message.remote, "getchallenge");
  }
};

class RconDiscoverCmd : public Cmd::StaticCmd {
 public:
  RconDiscoverCmd()
      : StaticCmd("rconDiscover", Cmd::SYSTEM,
                  "Sends a request to the server to populate rcon.client cvars") {}

  void Run(const Cmd::Args&) const override {
    if (NoDestination()) {
      Log::Notice("Connect to a server or set the '%s' cvar to discover rcon settings",
                  "rcon.client.destination");
      return;
    }
    // A new discovery replaces an unanswered one, whose server is then ignored.
    discovering = CL_RconAddress();
    Net::OutOfBandPrint(NS_CLIENT, *discovering, "rconinfo");
  }
};

RconCmd rconCmd;
RconDiscoverCmd rconDiscoverCmd;

}  // namespace

netadr_t CL_RconAddress() {
  if (cls.state >= CA_CONNECTED) return clc.netchan.remoteAddress;
  netadr_t address{};
  NET_StringToAdr(destination.Get().c_str(), &address, NA_BAD);
  return address;
}

void CL_RconSend(const RconMessage& message) {
  std::string reason = message.error;
  // An error the message already carries is reported as it is; Valid is asked only when there is
  // none.
  if (!reason.empty() || !message.Valid(reason)) {
    Log::Notice("Invalid rcon message: %s", reason);
    return;
  }
  if (message.secure == RconSecure::UNENCRYPTED) {
    Net::OutOfBandPrint(NS_CLIENT, message.remote, "rcon %s %s", message.password, message.command);
    return;
  }
  const bool challenged = message.secure == RconSecure::ENCRYPTED_CHALLENGE;
  // The challenge is encrypted together with the command, one space between them: "abc123 status"
  // for the challenge abc123.
  const std::string plaintext =
      challenged ? message.challenge + " " + message.command : message.command;
  Crypto::Data ciphertext;
  if (!Crypto::AES256Encrypt(Crypto::Data(plaintext.begin(), plaintext.end()),
                             RconKey(message.password), ciphertext)) {
    return;
  }
  // The ciphertext is binary, while the packet is text split into words, hence Base64.
  const Crypto::Data encoded = Crypto::Base64Encode(ciphertext);
  Net::OutOfBandPrint(NS_CLIENT, message.remote, "srcon %s %s",
                      challenged ? kRconProtocolChallenge : kRconProtocolPlain,
                      std::string(encoded.begin(), encoded.end()));
}

bool CL_RconChallengeResponse(const netadr_t& from, const std::string& challenge) {
  std::lock_guard<std::mutex> lock(pendingMutex);
  for (auto request = pending.begin(); request != pending.end(); ++request) {
    if (!NET_CompareAdr(request->remote, from)) continue;
    request->challenge = challenge;
    // CL_RconSend doesn't take pendingMutex, so calling it under the lock can't deadlock. The
    // request is erased even if it was refused as invalid.
    CL_RconSend(*request);
    pending.erase(request);
    return true;
  }
  return false;
}

void CL_RconInfoResponse(const netadr_t& from, const std::string& info) {
  if (!discovering || !NET_CompareAdr(*discovering, from)) {
    Log::Verbose("rconInfoResponse from %s, which was not asked: ignored",
                 Net::AddressToString(from, true));
    return;
  }
  // One answer uses up the discovery, even if its level can't be read.
  discovering.reset();
  const std::string value = Info_ValueForKey(info.c_str(), "secure");
  char* end = nullptr;
  const long level = std::strtol(value.c_str(), &end, 10);
  // For an empty value strtol leaves "end" on the terminator, so that case needs its own test;
  // "2x" fails on the 'x'.
  if (value.empty() || *end != '\0') return;
  if (level > secure.Get()) secure.Set(int(level));
}

void CL_ClearRconRequests() {
  std::lock_guard<std::mutex> lock(pendingMutex);
  pending.clear();
  discovering.reset();
}
