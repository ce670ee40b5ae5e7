// The test game's server side: its entities and player states in memory shared with the engine,
// entities spawned from the map's entity text and linked into the map's tree, doors whose area
// portals it opens and closes, clients and bots that walk, a console command that places the
// player, and its frames.
#pragma once

#include <cstdint>
#include <string>

namespace SGameWorld {

// The game begins: locates the game data, reads the map's tree, spawns and links the map's
// entities, opens the doors, registers "addbot", "door", "kick" and "setviewpos".
void Init(int levelTime);
// Closes the doors' portals: the server keeps their state across a restart of the game.
void Shutdown();
// Empty when accepted, else the reason.
std::string ClientConnect(int clientNum, bool firstTime, bool bot);
// The client enters the world at the map's first player start.
void ClientBegin(int clientNum);
void ClientUserinfoChanged(int clientNum);
void ClientDisconnect(int clientNum);
void ClientCommand(int clientNum, const std::string& command);
void RunClientMove(int clientNum);
void RunFrame(int levelTime);
// A module command the engine runs: the whole line.
void ConsoleCommand(const std::string& line);

}  // namespace SGameWorld
