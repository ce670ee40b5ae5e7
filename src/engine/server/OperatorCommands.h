// What operators run on the server: "status" for good, and while a map runs "heartbeat",
// "map_restart", "serverinfo", "systeminfo" and "fieldinfo".
#pragma once

#include <string>

// Adds the map-time commands when the server runs (adding again only replaces them).
void SV_AddOperatorCommands();
// Removes them and "status" at shutdown.
void SV_RemoveOperatorCommands();
void SV_ServerInfo_f();
void SV_SystemInfo_f();
// The uptime column of "status": "hh:mm:ss", or "mm:ss" under an hour.
std::string SV_UptimeText(int serverTime);
