// The engine calls the test game's server module answers.
#include "common/ipc/CommonMessages.h"
#include "common/vm/ModuleRuntime.h"
#include "common/vm/ServiceMessages.h"
#include "engine/server/SGameMessages.h"
#include "game/common/TestGame.h"
#include "game/sgame/GameWorld.h"

// Takes one engine message as an id and a reader, and sends it to the SGameWorld function that
// does the work. TestGame::HandleCommonCall goes first and a true from it ends the call, so the
// switch sees just the ids it declined. HandleMsg gets the reader and a handler: a SGameWorld
// function itself, or a lambda where arguments are dropped, converted or returned. An id without a
// case ends in TestGame::UnknownCall.
void VM::VMHandleSyscall(uint32_t id, IPC::Reader& reader) {
  if (TestGame::HandleCommonCall(id, reader)) return;
  IPC::Channel& engine = EngineChannel();
  switch (id) {
    case SGame::InitMsg::id:
      // Only the level time reaches the world; the other three arguments are taken to match the
      // message and then dropped.
      engine.HandleMsg<SGame::InitMsg>(
          reader, [](int32_t levelTime, int32_t /*seed*/, bool /*cheats*/, bool /*inClient*/) {
            SGameWorld::Init(levelTime);
          });
      break;
    case SGame::ShutdownMsg::id:
      engine.HandleMsg<SGame::ShutdownMsg>(reader, [](bool) { SGameWorld::Shutdown(); });
      break;
    case SGame::ClientConnectMsg::id:
      // The refusal text decides the outcome: an empty reason leaves denied false, any other text
      // sets it.
      engine.HandleMsg<SGame::ClientConnectMsg>(
          reader, [](int32_t clientNum, bool firstTime, int32_t bot, bool& denied,
                     std::string& reason) {
            reason = SGameWorld::ClientConnect(clientNum, firstTime, bot != 0);
            denied = !reason.empty();
          });
      break;
    case SGame::ClientBeginMsg::id:
      engine.HandleMsg<SGame::ClientBeginMsg>(reader, SGameWorld::ClientBegin);
      break;
    case SGame::ClientUserinfoChangedMsg::id:
      engine.HandleMsg<SGame::ClientUserinfoChangedMsg>(reader, SGameWorld::ClientUserinfoChanged);
      break;
    case SGame::ClientDisconnectMsg::id:
      engine.HandleMsg<SGame::ClientDisconnectMsg>(reader, SGameWorld::ClientDisconnect);
      break;
    case SGame::ClientCommandMsg::id:
      engine.HandleMsg<SGame::ClientCommandMsg>(
          reader, [](int32_t clientNum, const std::string& command) {
            SGameWorld::ClientCommand(clientNum, command);
          });
      break;
    case SGame::RunClientMoveMsg::id:
      engine.HandleMsg<SGame::RunClientMoveMsg>(reader, SGameWorld::RunClientMove);
      break;
    case SGame::RunFrameMsg::id:
      engine.HandleMsg<SGame::RunFrameMsg>(reader, SGameWorld::RunFrame);
      break;
    case VMCommandMsg::id:
      engine.HandleMsg<VMCommandMsg>(reader, [](const std::string& line) {
        SGameWorld::ConsoleCommand(line);
      });
      break;
    default:
      TestGame::UnknownCall(id);
  }
}
