// The collision model the server loads with each map: point, cluster and area queries, potentially
// visible sets, area bits and the area portals the game opens and closes. The data itself is
// `cm` (CollisionMap.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/MathVector.h"

// The area bits of a snapshot have room for this many areas; maps with more are refused.
constexpr int kMaxMapAreas = 256;
constexpr int kMaxMapAreaBytes = kMaxMapAreas / 8;

// Loads "maps/<mapName>.bsp" and the optional "maps/<mapName>.ent" from the loaded packages.
// A missing or broken map is a drop, and leaves no map loaded.
void CM_LoadMap(const std::string& mapName);
// Loads a map from its file's bytes; entityText, when not empty, replaces the map's own entity
// text. Broken data is a drop, and leaves no map loaded.
void CM_LoadMapFromBuffer(const std::string& mapName, std::string_view bsp,
                          std::string_view entityText);

// The name given to the load of the map held now; empty when none is.
const std::string& CM_LoadedMapName();

// Recomputes every area's flood number from the open portals.
void CM_FloodAreaConnections();
bool CM_AreasConnected(int area1, int area2);
// Opens or closes one reference of the portal between two areas; negative areas are ignored.
void CM_AdjustAreaPortalState(int area1, int area2, bool open);

int CM_PointLeafnum(const vec3_t p);
int CM_LeafArea(int leafnum);
int CM_LeafCluster(int leafnum);
// clusterBytes bytes; bit c is set when cluster c may be visible from the cluster.
const std::uint8_t* CM_ClusterPVS(int cluster);
// Sets bit a of buffer (which the caller zeroed, at least kMaxMapAreaBytes long) for every area a
// connected to area; returns the number of bytes that carry bits.
int CM_WriteAreaBits(std::uint8_t* buffer, int area);
