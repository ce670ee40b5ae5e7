/*
 * Cuts a world box recursively into a binary tree whose leaves lie in one space or count as solid.
 * BuildSpaceTree hands the indexes of its boxes to Builder::Build, which keeps the boxes reaching
 * into its region, makes a leaf once one answer holds for the whole region, and otherwise splits
 * at a face picked by ChooseSplit. Nodes and leaves gather in the builder's tree, which is copied
 * out at the end. The box tests at the bottom differ in how they treat shared faces, and the
 * recursion depends on that.
 */
#include "SpaceTree.h"

#include <cmath>

namespace MapWriter {
namespace {

// Refers to the caller's vectors, so it must not outlive them.
struct Builder {
  const std::vector<Box>& spaces;
  const std::vector<Box>& solids;
  SpaceTree tree;

  int AddLeaf(const Box& box, int space) {
    tree.leaves.push_back({box, space});
    // The size is taken after the push: the first leaf gives -1, the second -2, so no leaf can be
    // mistaken for node 0.
    return -static_cast<int>(tree.leaves.size());
  }

  // The face of a space or solid strictly inside region closest to the middle of its longest
  // axis.
  bool ChooseSplit(const Box& region, const std::vector<const Box*>& inside, int& axis,
                   float& dist) {
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; i++) {
      for (int j = i + 1; j < 3; j++) {
        const float extentI = region.maxs[order[i]] - region.mins[order[i]];
        const float extentJ = region.maxs[order[j]] - region.mins[order[j]];
        if (extentJ > extentI) std::swap(order[i], order[j]);
      }
    }
    // Longest axis first; a shorter one is tried only when no face lies strictly inside the region
    // along the longer ones.
    for (int a : order) {
      const float middle = (region.mins[a] + region.maxs[a]) * 0.5f;
      bool found = false;
      for (const Box* box : inside) {
        for (float face : {box->mins[a], box->maxs[a]}) {
          // A face on the region's border would give one child without thickness and another equal
          // to the region, and the recursion would not end.
          if (face <= region.mins[a] || face >= region.maxs[a]) continue;
          if (!found || std::fabs(face - middle) < std::fabs(dist - middle)) {
            dist = face;
            found = true;
          }
        }
      }
      if (found) {
        axis = a;
        return true;
      }
    }
    return false;
  }

  int Build(const Box& region, const std::vector<int>& candidates,
            const std::vector<int>& solidCandidates) {
    std::vector<int> inside;
    for (int s : candidates) {
      if (Overlaps(spaces[s], region)) inside.push_back(s);
    }
    std::vector<int> insideSolids;
    for (int s : solidCandidates) {
      // Solids are tested before spaces, so a region covered by a solid becomes solid even though
      // a space holds it too.
      if (Covers(solids[s], region)) return AddLeaf(region, -1);
      if (Overlaps(solids[s], region)) insideSolids.push_back(s);
    }
    if (inside.empty()) return AddLeaf(region, -1);
    if (inside.size() == 1 && insideSolids.empty() && Covers(spaces[inside[0]], region))
      return AddLeaf(region, inside[0]);

    std::vector<const Box*> boxes;
    for (int s : inside) boxes.push_back(&spaces[s]);
    for (int s : insideSolids) boxes.push_back(&solids[s]);
    int axis = 0;
    float dist = 0;
    // Disjoint boxes that do not fill the region always leave a face inside it.
    if (!ChooseSplit(region, boxes, axis, dist)) throw DescriptionError("overlapping spaces");

    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back({axis, dist, {0, 0}, region});
    Box front = region;
    front.mins[axis] = dist;
    Box back = region;
    back.maxs[axis] = dist;
    const int frontChild = Build(front, inside, insideSolids);
    const int backChild = Build(back, inside, insideSolids);
    // Written through the index after both calls, because the recursion appends to nodes and may
    // move them.
    tree.nodes[index].children[0] = frontChild;
    tree.nodes[index].children[1] = backChild;
    return index;
  }
};

}  // namespace

bool Covers(const Box& outer, const Box& inner) {
  for (int i = 0; i < 3; i++) {
    if (outer.mins[i] > inner.mins[i] || outer.maxs[i] < inner.maxs[i]) return false;
  }
  return true;
}

// Strict comparison: after a cut along a box's own face, that box drops out of the child on the
// other side.
bool Overlaps(const Box& a, const Box& b) {
  for (int i = 0; i < 3; i++) {
    if (a.mins[i] >= b.maxs[i] || b.mins[i] >= a.maxs[i]) return false;
  }
  return true;
}

bool Intersects(const Box& a, const Box& b) {
  for (int i = 0; i < 3; i++) {
    if (a.mins[i] > b.maxs[i] || b.mins[i] > a.maxs[i]) return false;
  }
  return true;
}

bool Touches(const Box& a, const Box& b) {
  if (!Intersects(a, b)) return false;
  int positive = 0;
  for (int i = 0; i < 3; i++) {
    // Counts the axes with a shared length. Boxes meeting in a face have two, in an edge one, in a
    // corner none.
    if (std::fmin(a.maxs[i], b.maxs[i]) > std::fmax(a.mins[i], b.mins[i])) positive++;
  }
  return positive >= 2;
}

SpaceTree BuildSpaceTree(const Box& world, const std::vector<Box>& spaces,
                         const std::vector<Box>& solids) {
  Builder builder{spaces, solids, {}};
  std::vector<int> all(spaces.size());
  for (std::size_t i = 0; i < spaces.size(); i++) all[i] = static_cast<int>(i);
  std::vector<int> allSolids(solids.size());
  for (std::size_t i = 0; i < solids.size(); i++) allSolids[i] = static_cast<int>(i);
  builder.Build(world, all, allSolids);
  return builder.tree;
}

}  // namespace MapWriter
