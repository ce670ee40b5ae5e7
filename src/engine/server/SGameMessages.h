// The sgame module's calls and system calls, shared by the engine's GameVM and the modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/ipc/Descriptor.h"
#include "common/ipc/Message.h"
#include "common/ipc/Serialize.h"
#include "engine/network/Protocol.h"

namespace SGame {

// Engine to module.
using InitMsg = IPC::SyncMessage<IPC::Message<1, int32_t, int32_t, bool, bool>>;
using ShutdownMsg = IPC::SyncMessage<IPC::Message<2, bool>>;
// Client number, first time, bot; the reply is denied and the reason.
using ClientConnectMsg =
    IPC::SyncMessage<IPC::Message<3, int32_t, bool, int32_t>, IPC::Reply<bool, std::string>>;
using ClientBeginMsg = IPC::SyncMessage<IPC::Message<4, int32_t>>;
using ClientUserinfoChangedMsg = IPC::SyncMessage<IPC::Message<5, int32_t>>;
using ClientDisconnectMsg = IPC::SyncMessage<IPC::Message<6, int32_t>>;
using ClientCommandMsg = IPC::SyncMessage<IPC::Message<7, int32_t, std::string>>;
using RunClientMoveMsg = IPC::SyncMessage<IPC::Message<8, int32_t>>;
using RunFrameMsg = IPC::SyncMessage<IPC::Message<9, int32_t>>;

// Module to engine, major 0.
using LocateGameDataMsg = IPC::Message<IPC::Id(0, 0), IPC::Descriptor, int32_t, int32_t, int32_t>;
using LocateGameDataAgainMsg = IPC::Message<IPC::Id(0, 1), int32_t, int32_t, int32_t>;
using AdjustAreaPortalStateMsg = IPC::Message<IPC::Id(0, 2), int32_t, bool>;
using DropClientMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 3), int32_t, std::string>>;
using SendServerCommandMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 4), int32_t, std::string>>;
using SetConfigStringMsg = IPC::Message<IPC::Id(0, 5), int32_t, std::string>;
using GetConfigStringMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 6), int32_t, int32_t>, IPC::Reply<std::string>>;
using LinkEntityMsg = IPC::Message<IPC::Id(0, 7)>;
using SetUserinfoMsg = IPC::Message<IPC::Id(0, 8), int32_t, std::string>;
using GetUserinfoMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 9), int32_t, int32_t>, IPC::Reply<std::string>>;
using GetServerinfoMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 10), int32_t>, IPC::Reply<std::string>>;
using GetUsercmdMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 11), int32_t>, IPC::Reply<usercmd_t>>;
using GetEntityTokenMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 12)>, IPC::Reply<bool, std::string>>;
using GenFingerprintMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 13), std::string>,
                                           IPC::Reply<int32_t, std::string, std::string>>;
using Md5Msg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 14), int32_t, std::vector<uint8_t>, int32_t>,
                     IPC::Reply<std::string>>;
using GetPlayerPubkeyMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 15), int32_t, int32_t>, IPC::Reply<std::string>>;
using GetTimeStringMsg =
    IPC::SyncMessage<IPC::Message<IPC::Id(0, 16), int32_t, std::string, int32_t, int32_t, int32_t,
                                  int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>,
                     IPC::Reply<std::string>>;
using BotAllocateClientMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 17)>, IPC::Reply<int32_t>>;
using BotFreeClientMsg = IPC::Message<IPC::Id(0, 18), int32_t>;
using BotGetConsoleMessageMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 19), int32_t, int32_t>,
                                                 IPC::Reply<int32_t, std::string>>;
using BotDebugDrawMsg = IPC::Message<IPC::Id(0, 20), std::vector<uint8_t>>;

constexpr uint32_t kLastHostMinor = 20;

// The entity fields the engine reads, at these byte positions of every entity record.
constexpr int kEntityLinkedOffset = 248;
constexpr int kEntitySendFlagsOffset = 256;
constexpr int kEntityAreaNumOffset = 436;
constexpr int kEntityAreaNum2Offset = 440;
// An entity record holds at least every field the engine reads.
constexpr int kMinEntitySize = 444;
// Byte positions in the player state: the engine writes the ping and "status" reads the score.
constexpr int kPlayerStatePingOffset = 12;
constexpr int kPlayerStateScoreOffset = 16;
// Clusters stored per entity; an entity touching more keeps the highest in lastCluster.
constexpr int kMaxEntityClusters = 16;

}  // namespace SGame

// The leading part of every entity record in the sgame's shared memory: the module fills it and
// picks the record size, the engine reads these fields at these byte positions.
struct sgameEntity_t {
  entityState_t s;
  int32_t linked;
  int32_t unused;
  int32_t sendFlags;
  int32_t singleClient;
  uint32_t clientMaskHigh;
  uint32_t clientMaskLow;
  float sendRadius;
  uint8_t reserved[360 - 276];
  int32_t numClusters;
  int32_t clusters[SGame::kMaxEntityClusters];
  int32_t lastCluster;  // 0 unless more than kMaxEntityClusters clusters are touched
  int32_t originCluster;
  int32_t areaNum;   // -1 for none
  int32_t areaNum2;  // a second area, for doors between two; -1 for none
};
static_assert(offsetof(sgameEntity_t, linked) == SGame::kEntityLinkedOffset);
static_assert(offsetof(sgameEntity_t, sendFlags) == SGame::kEntitySendFlagsOffset);
static_assert(offsetof(sgameEntity_t, numClusters) == 360);
static_assert(offsetof(sgameEntity_t, areaNum) == SGame::kEntityAreaNumOffset);
static_assert(offsetof(sgameEntity_t, areaNum2) == SGame::kEntityAreaNum2Offset);
static_assert(sizeof(sgameEntity_t) == SGame::kMinEntitySize);
