// A large generated map shared by the benchmarks: a square grid of rooms, one row per area, with
// doors between neighbours along x in the middle of each row and two curved patches in every room
// (and, with seams, rows of edge-sharing patches). Each room and door is a cluster of the
// visibility data.
#pragma once

#include <algorithm>
#include <string>

#include "MapDescription.h"

namespace Bench {

constexpr int kRoomsPerSide = 32;  // 9,241 nodes above 9,242 leaves
// The size the front end's views are measured on: about 50,000 nodes.
constexpr int kLargeRoomsPerSide = 92;
// Each door is a brush model, and the renderer's model table holds 1024 models.
constexpr int kMaxDoors = 1000;
constexpr float kRoomSize = 192;
constexpr float kCell = kRoomSize + 16;  // a room and the wall after it

// With seams, rows of patches that share edges are added for the renderer's stitching.
inline MapWriter::MapDescription LargeGridMap(bool seams = false,
                                              int roomsPerSide = kRoomsPerSide) {
  MapWriter::MapDescription map;
  const int doorsPerRow = std::min(roomsPerSide - 1, kMaxDoors / roomsPerSide);
  const int firstDoor = (roomsPerSide - 1 - doorsPerRow) / 2;
  for (int j = 0; j < roomsPerSide; j++) {
    for (int i = 0; i < roomsPerSide; i++) {
      const float x = i * kCell;
      const float y = j * kCell;
      map.rooms.push_back({{{x, y, 0}, {x + kRoomSize, y + kRoomSize, 128}}, j});
      if (i >= firstDoor && i < firstDoor + doorsPerRow) {
        map.doors.push_back({{{x + kRoomSize, y + 64, 0}, {x + kCell, y + 128, 96}}});
      }
      // Along the first row of rooms, a row of four patches sharing edges, curved and flat in
      // turn, in one level-of-detail group: the renderer stitches their seams.
      if (seams && j == 0) {
        for (int k = 0; k < 4; k++) {
          MapWriter::Patch patch;
          patch.lodGroup = i;
          for (int row = 0; row < 3; row++) {
            for (int column = 0; column < 3; column++) {
              const float bulge = k % 2 == 0 && row == 1 ? 64.0f : 0.0f;
              patch.points.push_back(
                  {x + 16 + 40 * k + 20 * column, y + 16 + 32 * row, 64 + bulge});
            }
          }
          map.patches.push_back(patch);
        }
      }
      for (float offset : {16.0f, 112.0f}) {
        MapWriter::Patch patch;
        for (int row = 0; row < 3; row++) {
          for (int column = 0; column < 3; column++) {
            patch.points.push_back(
                {x + offset + 32 * column, y + 16 + 64 * row, column == 1 ? 48.0f : 0.0f});
          }
        }
        map.patches.push_back(patch);
      }
    }
  }
  return map;
}

}  // namespace Bench
