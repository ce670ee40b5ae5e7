// The game's own view of the map file's BSP tree: the planes, nodes and leaves (with their clusters
// and areas) and the bounds of the inline models, decoded from the bytes with every count and
// index checked, and the leaves a point or a box lies in. Used on the module's one thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SGameWorld {

struct Bounds {
  float mins[3];
  float maxs[3];
};

class MapLeaves {
 public:
  // The tree of a BSP file's bytes; nullopt, with what is wrong in error, for a file this cannot
  // read safely. Nodes must form a tree whose children follow their parents.
  [[nodiscard]] static std::optional<MapLeaves> Parse(std::string_view bsp, std::string& error);

  // The leaf that holds the point; a point on a plane lies on its front side.
  int PointLeaf(const float point[3]) const;
  // Every leaf the box reaches, front sides first; leaves is cleared first. A box face that lies
  // on a plane reaches only the side the box lies on.
  void BoxLeaves(const Bounds& box, std::vector<int>& leaves) const;

  int NumLeaves() const { return int(leaves_.size()); }
  // -1 for none; leaf is one of this map's.
  int LeafCluster(int leaf) const { return leaves_[std::size_t(leaf)].cluster; }
  int LeafArea(int leaf) const { return leaves_[std::size_t(leaf)].area; }

  // The bounds of inline model number index (0 is the world); false when the map has none such.
  bool ModelBounds(int index, Bounds& bounds) const;

 private:
  struct Plane {
    float normal[3];
    float dist;
    int axis;  // 0 to 2 when the normal is that unit axis, else -1
  };
  struct Node {
    int plane;
    int children[2];  // front, back; a negative child c is leaf -1 - c
  };
  struct Leaf {
    int cluster;
    int area;
  };

  MapLeaves() = default;

  std::vector<Plane> planes_;
  std::vector<Node> nodes_;
  std::vector<Leaf> leaves_;
  std::vector<Bounds> models_;
  // BoxLeaves' work list, sized once for the whole tree so that linking never allocates.
  mutable std::vector<int> pending_;
};

}  // namespace SGameWorld
