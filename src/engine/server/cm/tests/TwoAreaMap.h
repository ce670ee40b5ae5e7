// The small map most collision-model tests and the map fuzz target start from.
#pragma once

#include "MapDescription.h"

namespace CmTest {

// Room A (area 0, cluster 0) and rooms B and C (area 1, clusters 1 and 2), with a door (cluster
// 3, area 0) between A and B. A holds a curved patch, B a ramp of triangle soup.
inline MapWriter::MapDescription TwoAreaMap() {
  MapWriter::MapDescription map;
  map.rooms = {{{{-272, -128, 0}, {-16, 128, 128}}, 0},
               {{{0, -128, 0}, {256, 128, 128}}, 1},
               {{{256, -128, 0}, {512, 128, 128}}, 1}};
  map.doors = {{{{-16, -32, 0}, {0, 32, 96}}}};
  map.patches = {{3,
                  3,
                  {{-200, -64, 0},
                   {-136, -64, 64},
                   {-72, -64, 0},
                   {-200, 0, 0},
                   {-136, 0, 64},
                   {-72, 0, 0},
                   {-200, 64, 0},
                   {-136, 64, 64},
                   {-72, 64, 0}}}};
  map.soups = {{{{64, -64, 0}, {192, -64, 0}, {192, 64, 64}, {64, 64, 64}}, {0, 1, 2, 0, 2, 3}}};
  return map;
}

}  // namespace CmTest
