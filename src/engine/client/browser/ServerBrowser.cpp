#include "engine/client/browser/ServerBrowser.h"

#include "engine/client/browser/ServerList.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"

namespace {

// Read by the cgame module's pinging of the lists and its status requests.
Cvar::Cvar<std::string> cl_gamename("cl_gamename", "game name for master server queries",
                                    Cvar::TEMPORARY, "BRINDLEMARCH");
Cvar::Range<Cvar::Cvar<int>> cl_maxPing("cl_maxPing", "ping timeout for server list", Cvar::NONE,
                                        800, 100, 9999);
Cvar::Range<Cvar::Cvar<int>> cl_pingSpacing("cl_pingSpacing",
                                            "milliseconds between ping packets (1st attempt)",
                                            Cvar::NONE, 5, 0, 5000);
Cvar::Range<Cvar::Cvar<int>> cl_pingSpacingRetry1(
    "cl_pingSpacingRetry1",
    "milliseconds between ping packets for 1st retry or -1 to disable retry", Cvar::NONE, 50, -1,
    5000);
Cvar::Range<Cvar::Cvar<int>> cl_pingSpacingRetry2(
    "cl_pingSpacingRetry2",
    "milliseconds between ping packets for 2nd retry or -1 to disable retry", Cvar::NONE, 125, -1,
    5000);
Cvar::Range<Cvar::Cvar<int>> cl_serverStatusResendTime("cl_serverStatusResendTime",
                                                       "timeout (ms) for serverstatus requests",
                                                       Cvar::NONE, 750, 100, 9999);

struct BrowserCommand {
  const char* name;
  void (*handler)();
};

constexpr BrowserCommand kCommands[] = {
    {"globalservers", CL_GlobalServers_f},
    {"localservers", CL_LocalServers_f},
    {"ping", CL_Ping_f},
    {"serverstatus", CL_ServerStatus_f},
};

}  // namespace

void CL_InitServerBrowser() {
  CL_ClearServerBrowser();
  for (const BrowserCommand& command : kCommands) Cmd_AddCommand(command.name, command.handler);
}
