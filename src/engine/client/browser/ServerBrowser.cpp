/*
 * Starts the server browser: empties its records, then registers the console commands from one
 * table that pairs each name with its handler.
 */
#include "engine/client/browser/ServerBrowser.h"

#include "engine/client/browser/ServerList.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"

namespace {

// QueryMaster reads this by name and puts it into each master query.
Cvar::Cvar<std::string> cl_gamename("cl_gamename", "game name for master server queries",
                                    Cvar::TEMPORARY, "BRINDLEMARCH");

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
  // Runs first so that no command meets old records.
  CL_ClearServerBrowser();
  for (const BrowserCommand& command : kCommands) Cmd_AddCommand(command.name, command.handler);
}
