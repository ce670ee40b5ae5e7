// Splits a world box into leaves that each lie wholly inside one empty space or wholly in solid,
// with axial planes through the faces of the spaces.
#pragma once

#include <vector>

#include "MapDescription.h"

namespace MapWriter {

struct SpaceTree {
  struct Node {
    int axis;
    float dist;       // the front child holds coordinates at or above dist
    int children[2];  // front, back; a negative child c is leaf -1 - c
    Box box;
  };
  struct Leaf {
    Box box;
    int space;  // index of the empty space, -1 for solid
  };
  std::vector<Node> nodes;  // node 0 is the root; children follow their parents
  std::vector<Leaf> leaves;
};

// spaces must not overlap each other and must lie strictly inside world, so that the root is a
// node. Solids lie inside spaces and do not overlap each other: what they cover is solid.
SpaceTree BuildSpaceTree(const Box& world, const std::vector<Box>& spaces,
                         const std::vector<Box>& solids = {});

// Whether inner lies within outer, faces shared included.
bool Covers(const Box& outer, const Box& inner);

bool Overlaps(const Box& a, const Box& b);    // with positive volume
bool Touches(const Box& a, const Box& b);     // sharing at least a face area, or overlapping
bool Intersects(const Box& a, const Box& b);  // closed boxes, touching included

}  // namespace MapWriter
