// "connect", "reconnect", "disconnect" and "clientinfo".
#include <netinet/in.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/audio/Audio.h"
#include "engine/client/connection/Connection.h"
#include "engine/client/console/ClientConsole.h"
#include "engine/client/state/AddressArgs.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"

namespace {

// Turns a typed address into a connection attempt and keeps what "reconnect" and "clientinfo" need
// later. The connect command cleans the name, leaves the old game, resolves the address and then
// fills cls and clc, so that the state and clc.connectTime left behind let the handshake begin.
// The old game has to be left first, because CL_Disconnect clears the connection that is filled
// afterwards.
constexpr std::string_view kUriPrefix = "bxq://";
constexpr std::size_t kMaxPassword = 63;
constexpr int kConnectNow = -99999;

// The server as typed, without the URI prefix, the password before '@' (which goes into
// "password") and a path.
std::string ServerName(std::string text) {
  if (Str::IsIPrefix(kUriPrefix, text)) text.erase(0, kUriPrefix.size());
  std::size_t at = text.find('@');
  if (at != std::string::npos) {
    Cvar::SetValue("password", text.substr(0, std::min(at, kMaxPassword)));
    // Erases up to the real '@', not up to the capped length, so the tail of an overlong password
    // never ends up in the server name.
    text.erase(0, at + 1);
  }
  // Without a '/' find() gives npos, for which erase() would throw; the minimum turns it into
  // size(), which erases nothing.
  text.erase(std::min(text.find('/'), text.size()));
  return text.substr(0, Client::kMaxServerName - 1);
}

}  // namespace

void CL_Connect_f() {
  const Cmd::Args& args = Cmd::GetCurrentArgs();
  Client::AddressArgs target;
  if (!Client::ParseAddressArgs(args, target)) return;
  cls.servername = ServerName(target.server);
  cls.reconnectCommand = args.JoinEscaped(0).substr(0, Client::kMaxReconnectCommand - 1);

  Audio::StopAllSounds();
  clc.serverMessage[0] = '\0';
  if (SV_Running() && cls.servername == "loopback") SV_Shutdown("Server quit");
  Cvar_Set("sv_killserver", "1");
  SV_Frame(0);
  // Leaving the old server may fail; the drop ends this connect as well.
  CL_Disconnect(true);
  Con_Close();

  // A name that does not resolve still stays in cls.servername and cls.reconnectCommand, so
  // "reconnect" tries it again.
  if (NET_StringToAdr(cls.servername.c_str(), &clc.serverAddress, target.family) == 0) {
    Log::Notice("Bad server address");
    CL_SetState(CA_DISCONNECTED);
    return;
  }
  // The port is held in network byte order, hence htons().
  if (clc.serverAddress.port == 0) clc.serverAddress.port = htons(Net::kDefaultPort);
  const std::string resolved = Net::AddressToString(clc.serverAddress, true);
  Log::Debug("%s resolved to %s", cls.servername, resolved);
  // The loopback skips the challenge and starts at the connect request, as in CL_MapLoading.
  CL_SetState(clc.serverAddress.type == NA_LOOPBACK ? CA_CHALLENGING : CA_CONNECTING);
  Cvar_Set("com_errorMessage", "");
  clc.connectTime = kConnectNow;
  clc.connectPacketCount = 0;
  cls.keyCatchers = 0;
  Cvar_Set("cl_currentServerAddress", cls.servername.c_str());
  Cvar_Set("cl_currentServerIP", resolved.c_str());
}

void CL_Reconnect_f() {
  if (cls.servername.empty()) {
    Log::Notice("Can't reconnect to nothing.");
  } else if (cls.reconnectCommand.empty()) {
    // CL_MapLoading leaves this case behind: it sets the name to "loopback" and clears the
    // command.
    Log::Notice("Can't reconnect to localhost.");
  } else {
    Cmd::QueueCommandTextAt(cls.reconnectCommand, false, nullptr, false);
  }
}

void CL_Disconnect_f() { throw Sys::DropErr(false, "Disconnecting."); }

void CL_Clientinfo_f() {
  Log::Notice("--------- Client Information ---------");
  Log::Notice("state: %s", int(cls.state));
  Log::Notice("Server: %s", cls.servername);
  Log::Notice("User info settings:");
  for (const auto& [key, value] : InfoStringToMap(Cvar_BuildInfoString(Cvar::USERINFO, true))) {
    Log::Notice("%-20s%s", key, Cvar::IsSecret(key) ? std::string(Cvar::kSecretMask) : value);
  }
  Log::Notice("--------------------------------------");
}
