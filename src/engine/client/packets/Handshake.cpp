#include "engine/client/packets/Handshake.h"

#include <string>

#include "engine/client/identity/IdentityKey.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/InfoString.h"
#include "engine/core/System.h"
#include "engine/network/Netchan.h"
#include "engine/network/OutOfBand.h"

namespace {

constexpr int kResendMsec = 3000;
// The longest "connect" line a server reads whole.
constexpr std::size_t kMaxConnectText = Net::kMaxStringChars - 1;

void SendConnect() {
  InfoMap info = InfoStringToMap(Cvar_BuildInfoString(Cvar::USERINFO, true));
  info["protocol"] = std::to_string(Net::kProtocolVersion);
  info["qport"] = std::to_string(Net::qport.Get());
  // Set as a map entry, so that no text the server chose can add keys of its own.
  info["challenge"] = clc.challenge;
  info["pubkey"] = CL_PublicKeyHex();
  const std::string quoted = Cmd_QuoteString(InfoMapToString(info).c_str());
  // A cut request would lose the key or the challenge: the server could only refuse it.
  const std::size_t length = Net::kCompressedCommand.size() + quoted.size();
  if (length > kMaxConnectText) {
    Sys::Drop("The user info is too long to connect: %i characters, at most %i", int(length),
              int(kMaxConnectText));
  }
  Net::OutOfBandConnect(NS_CLIENT, clc.serverAddress, quoted);
  // The server has the current user information now.
  Cvar::ClearModifiedFlags(Cvar::USERINFO);
}

}  // namespace

void CL_CheckForResend() {
  if (clc.demoplaying) return;
  if (cls.state != CA_CONNECTING && cls.state != CA_CHALLENGING) return;
  if (Client::WireDelta(cls.realtime, clc.connectTime) < kResendMsec) return;
  clc.connectTime = cls.realtime;
  ++clc.connectPacketCount;
  if (cls.state == CA_CONNECTING) {
    Net::OutOfBandPrint(NS_CLIENT, clc.serverAddress, "getchallenge");
    return;
  }
  SendConnect();
}
