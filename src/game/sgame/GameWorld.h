// The test game's server side: its entities and player states in memory shared with the engine,
// entities spawned from the map's entity text, clients and bots that walk, and its frames.
#pragma once

#include <cstdint>
#include <string>

namespace SGameWorld {

// The game begins: locates the game data, spawns the map's entities, registers "addbot".
void Init(int levelTime);
void Shutdown();
// Empty when accepted, else the reason.
std::string ClientConnect(int clientNum, bool firstTime, bool bot);
void ClientBegin(int clientNum);
void ClientUserinfoChanged(int clientNum);
void ClientDisconnect(int clientNum);
void ClientCommand(int clientNum, const std::string& command);
void RunClientMove(int clientNum);
void RunFrame(int levelTime);
// A module command the engine runs: the whole line.
void ConsoleCommand(const std::string& line);

}  // namespace SGameWorld
