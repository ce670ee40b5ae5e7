// The host of the sgame module: its calls, its system calls and the game data it shares with the
// engine (entity records and player states). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/ipc/SharedMemory.h"
#include "engine/vm/CommonVMServices.h"
#include "engine/vm/VMBase.h"

struct sgameEntity_t;
struct serverEntityInfo_t;
struct usercmd_t;

class GameVM : public VM::VMBase {
 public:
  GameVM();
  ~GameVM() override;

  // Starts the module (a new services object, the handshake, the start call).
  void Start();
  // Begins the game: the init call with the level time, then the module's netcode table.
  void Init(int levelTime, int randomSeed, bool cheats);
  // Ends the game and the module; its errors are logged, never passed on. Forgets the game data.
  void Shutdown(bool restart);
  // A module runs or was started and not yet freed.
  bool Loaded() const { return started_; }

  // Null reason when the game accepts the client.
  bool ClientConnect(int clientNum, bool firstTime, bool bot, std::string& reason);
  void ClientBegin(int clientNum);
  void ClientUserinfoChanged(int clientNum);
  void ClientDisconnect(int clientNum);
  void ClientCommand(int clientNum, const std::string& command);
  void RunClientMove(int clientNum);
  void RunFrame(int levelTime);

  // Checks and records the game data over the current region.
  void LocateGameData(int numEntities, int entitySize, int playerStateSize);

 protected:
  void Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) override;

 private:
  void HostSyscall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel);
  void ForgetGameData();

  std::unique_ptr<VM::CommonVMServices> services_;
  IPC::SharedMemory gameData_;
  bool started_ = false;
};

extern GameVM gvm;

// The game data; a bad number, or none located, drops.
sgameEntity_t* SV_GentityNum(int num);
uint8_t* SV_GameClientNum(int num);
serverEntityInfo_t* SV_SvEntityForGentity(const sgameEntity_t* gEnt);
// When a module is loaded: its shutdown call with restart false.
void SV_ShutdownGameProgs();
