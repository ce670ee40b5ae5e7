// Linking: the game places each of its entities in the map by filling the fields of its shared
// record from which the engine decides which clients see it (the clusters for the potentially
// visible sets, the areas for the portals).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/network/Protocol.h"
#include "engine/server/SGameMessages.h"
#include "game/sgame/MapLeaves.h"

namespace SGameWorld {

// Clusters stored per entity; an entity touching more keeps the highest in lastCluster.
constexpr int kMaxEntityClusters = 16;

// The leading part of every entity record, at the byte positions the engine reads.
struct SharedEntity {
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
  int32_t clusters[kMaxEntityClusters];
  int32_t lastCluster;  // 0 unless more than kMaxEntityClusters clusters are touched
  int32_t originCluster;
  int32_t areaNum;   // -1 for none
  int32_t areaNum2;  // a second area, for doors between two; -1 for none
};
static_assert(offsetof(SharedEntity, linked) == SGame::kEntityLinkedOffset);
static_assert(offsetof(SharedEntity, sendFlags) == SGame::kEntitySendFlagsOffset);
static_assert(offsetof(SharedEntity, areaNum) == SGame::kEntityAreaNumOffset);
static_assert(offsetof(SharedEntity, areaNum2) == SGame::kEntityAreaNum2Offset);
static_assert(sizeof(SharedEntity) == SGame::kMinEntitySize);

// Links the entity, whose box is relative to its origin, into the map.
void LinkEntity(const MapLeaves& map, const Bounds& box, SharedEntity& entity);

}  // namespace SGameWorld
