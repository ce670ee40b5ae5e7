// Area connectivity: reference-counted portals between areas, and flood numbers that give every
// group of areas joined by open portals one number.
#include <cstring>

#include "engine/core/System.h"
#include "engine/server/cm/CMSettings.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"

namespace {

// The counts form a square table with one row per area. Each portal is counted at [a][b] and
// [b][a], so the flood can cross it from either side.
int& PortalCount(int area1, int area2) { return cm.areaPortals[area1 * cm.numAreas + area2]; }

// Depth is bounded by the number of areas.
void FloodArea_r(int areaNum, int floodnum) {
  cArea_t& area = cm.areas[areaNum];
  // Already reached in this pass: the same number means a loop of portals, another one that the
  // table is not symmetric.
  if (area.floodvalid == cm.floodvalid) {
    if (area.floodnum == floodnum) return;
    Sys::Drop("FloodArea_r: reflooded");
  }
  area.floodnum = floodnum;
  area.floodvalid = cm.floodvalid;
  for (int other = 0; other < cm.numAreas; other++) {
    if (PortalCount(areaNum, other) > 0) FloodArea_r(other, floodnum);
  }
}

}  // namespace

void CM_FloodAreaConnections() {
  // Raising the pass number outdates every area's floodnum at once, without clearing them. If
  // portals join only areas 0 and 1 of three, the numbers become 1, 1 and 2.
  cm.floodvalid++;
  int floodnum = 0;
  for (int i = 0; i < cm.numAreas; i++) {
    if (cm.areas[i].floodvalid == cm.floodvalid) continue;
    floodnum++;
    FloodArea_r(i, floodnum);
  }
}

bool CM_AreasConnected(int area1, int area2) {
  if (cm_noAreas.Get()) return true;
  if (area1 < 0 || area2 < 0) return false;
  if (area1 >= cm.numAreas || area2 >= cm.numAreas) Sys::Drop("area >= cm.numAreas");
  // Compares the result of the last flood, so every change of a count has to be followed by a new
  // one.
  return cm.areas[area1].floodnum == cm.areas[area2].floodnum;
}

void CM_AdjustAreaPortalState(int area1, int area2, bool open) {
  if (area1 < 0 || area2 < 0) return;
  if (area1 >= cm.numAreas || area2 >= cm.numAreas) {
    Sys::Drop("CM_AdjustAreaPortalState: bad area number");
  }

  if (open) {
    PortalCount(area1, area2)++;
    PortalCount(area2, area1)++;
  } else if (PortalCount(area2, area1) != 0) {
    PortalCount(area1, area2)--;
    PortalCount(area2, area1)--;
    if (PortalCount(area2, area1) < 0) {
      Sys::Drop("CM_AdjustAreaPortalState: negative reference count");
    }
  }
  CM_FloodAreaConnections();
}

int CM_WriteAreaBits(std::uint8_t* buffer, int area) {
  // Rounds up to whole bytes: 10 areas take 2, and area 9 is bit 1 of the second.
  const int bytes = (cm.numAreas + 7) / 8;
  if (cm_noAreas.Get() || area == -1) {
    std::memset(buffer, 0xFF, bytes);
    return bytes;
  }
  if (area < 0 || area >= cm.numAreas) Sys::Drop("CM_WriteAreaBits: bad area number %d", area);

  const int floodnum = cm.areas[area].floodnum;
  for (int i = 0; i < cm.numAreas; i++) {
    // Bits are only added, so the caller clears the buffer first, and calls for several areas
    // accumulate.
    if (cm.areas[i].floodnum == floodnum) buffer[i >> 3] |= 1 << (i & 7);
  }
  return bytes;
}
