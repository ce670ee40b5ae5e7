// A large generated map shared by the benchmarks: a grid of rooms, one row per area, with a door
// between neighbours along x and two curved patches in every room (and, with seams, rows of
// edge-sharing patches).
#pragma once

#include <string>

#include "MapDescription.h"

namespace Bench {

constexpr int kRoomsPerSide = 32;
constexpr float kRoomSize = 192;
constexpr float kCell = kRoomSize + 16;  // a room and the wall after it

// With seams, rows of patches that share edges are added for the renderer's stitching.
inline MapWriter::MapDescription LargeGridMap(bool seams = false) {
  MapWriter::MapDescription map;
  for (int j = 0; j < kRoomsPerSide; j++) {
    for (int i = 0; i < kRoomsPerSide; i++) {
      const float x = i * kCell;
      const float y = j * kCell;
      map.rooms.push_back({{{x, y, 0}, {x + kRoomSize, y + kRoomSize, 128}}, j});
      if (i + 1 < kRoomsPerSide) {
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
