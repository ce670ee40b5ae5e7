// Linking: the game places each of its entities in the map by filling the fields of its shared
// record from which the engine decides which clients see it (the clusters for the potentially
// visible sets, the areas for the portals).
#pragma once

#include "engine/server/SGameMessages.h"
#include "game/sgame/MapLeaves.h"

namespace SGameWorld {

// Links the entity, whose box is relative to its origin, into the map.
void LinkEntity(const MapLeaves& map, const Bounds& box, sgameEntity_t& entity);

}  // namespace SGameWorld
