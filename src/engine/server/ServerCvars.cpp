/*
 * Defines the server's settings and registers the plain ones, which other server code reads
 * through the pointers SV_RegisterPlainCvars fills. The typed cvars exist before main, while the
 * pointers stay null until SV_Init has run. Values flagged SERVERINFO or SYSTEMINFO go into
 * configstrings 0 and 1, which SV_Frame rebuilds after a change.
 */
#include "engine/server/ServerCvars.h"

#include "engine/server/ServerState.h"

// SVC_Info treats the slots numbered below this value as the private ones.
Cvar::Range<Cvar::Cvar<int>> sv_privateClients("sv_privateClients",
                                               "number of password-protected client slots",
                                               Cvar::SERVERINFO, 0, 0, kMaxClients);
Cvar::Range<Cvar::Cvar<int>> sv_networkScope(
    "sv_networkScope",
    "allowed source networks for incoming packets: 0 = loopback only, 1 = LAN, 2 = Internet",
    Cvar::NONE, 1, 0, 2);
Cvar::Cvar<bool> sv_novis("sv_novis", "skip PVS check when transmitting entities", Cvar::NONE,
                          false);
Cvar::Cvar<int> sv_protocol("protocol", "network protocol version number",
                            Cvar::READ_ONLY | Cvar::SERVERINFO, kProtocolVersion);
Cvar::Cvar<std::string> sv_pakname("pakname", "pak containing current map",
                                   Cvar::READ_ONLY | Cvar::SERVERINFO, "");
Cvar::Cvar<std::string> sv_paks("sv_paks", "currently loaded paks",
                                Cvar::READ_ONLY | Cvar::SYSTEMINFO, "");
Cvar::Cvar<bool> sv_useBaseline("sv_useBaseline",
                                "send entity baseline for non-snapshot delta compression",
                                Cvar::NONE, true);

cvar_t* sv_mapname = nullptr;
cvar_t* sv_hostname = nullptr;
cvar_t* sv_maxclients = nullptr;
cvar_t* sv_serverid = nullptr;
cvar_t* sv_fps = nullptr;
cvar_t* sv_timeout = nullptr;
cvar_t* sv_zombietime = nullptr;
cvar_t* sv_killserver = nullptr;

namespace {
cvar_t* sv_running = nullptr;
}  // namespace

void SV_RegisterPlainCvars() {
  sv_running = Cvar_Get("sv_running", "0", Cvar::READ_ONLY);
  sv_mapname = Cvar_Get("mapname", "nomap", 0x44);
  sv_hostname = Cvar_Get("sv_hostname", "Brindlemarch 0.55.2 Server", 0x4);
  sv_maxclients = Cvar_Get("sv_maxclients", "20", 0x24);
  Cvar_Get("sv_maxRate", "0", 0x4);
  Cvar_Get("sv_floodProtect", "0", 0x4);
  Cvar_Get("layout", "", 0);
  // Registering can leave a value set earlier in place, so the layout is emptied explicitly.
  Cvar_Set("layout", "");
  Cvar::AddFlags("layout", Cvar::SERVERINFO);
  Cvar_Get("sv_statsURL", "", 0x4);
  sv_serverid = Cvar_Get("sv_serverid", "0", 0x48);
  // Marked secret so that the log masks the value when a remote command sets it.
  Cvar_Get("sv_privatePassword", "", 0x100 | Cvar::SECRET);
  // 40 frames a second make a game step of 1000 / 40 = 25 ms.
  sv_fps = Cvar_Get("sv_fps", "40", 0x100);
  // In seconds, like sv_zombietime; CheckTimeouts multiplies both by 1000.
  sv_timeout = Cvar_Get("sv_timeout", "240", 0x100);
  sv_zombietime = Cvar_Get("sv_zombietime", "2", 0x100);
  Cvar_Get("sv_allowDownload", "1", 0);
  Cvar_Get("sv_reconnectlimit", "3", 0);
  Cvar_Get("sv_padPackets", "0", 0);
  sv_killserver = Cvar_Get("sv_killserver", "0", 0);
  Cvar_Get("sv_lanForceRate", "1", 0);
  Cvar_Get("sv_showAverageBPS", "0", 0);
  Cvar_Get("sv_dl_maxRate", "42000", 0);
  Cvar_Get("sv_fullmsg", "Server is full.", 0);
}

// May be called before registration: it then looks the cvar up by name, and finding none means
// that no server runs.
bool SV_Running() {
  cvar_t* running = sv_running != nullptr ? sv_running : Cvar_FindVar("sv_running");
  return running != nullptr && running->integer != 0;
}

bool SV_CheatsAllowed() { return Cvar_VariableValue("sv_cheats") != 0; }
