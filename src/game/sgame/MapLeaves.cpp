/*
 * Turns the bytes of a BSP map into a tree that tells which leaf holds a point, which leaves a box
 * reaches and how large an inline model is. Parse copies planes, leaves, nodes and models out of
 * their lumps and refuses plane or child indices outside them. PointLeaf and BoxLeaves rely on
 * those checks and walk from node 0 without testing an index again. Both take child 0 as the front
 * of the plane, child 1 as the back and a negative child as a leaf.
 */
#include "game/sgame/MapLeaves.h"

#include <bit>
#include <cstdint>

#include "common/ipc/LittleEndian.h"
#include "engine/bsp/BspFormat.h"
#include "engine/core/Format.h"

namespace SGameWorld {
namespace {

constexpr int kFront = 1;
constexpr int kBack = 2;

// There is no range check here: the caller makes sure that the four bytes from at lie inside the
// view.
int32_t ReadInt(std::string_view bytes, std::size_t at) {
  return int32_t(IPC::LoadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}

float ReadFloat(std::string_view bytes, std::size_t at) {
  return std::bit_cast<float>(uint32_t(ReadInt(bytes, at)));
}

// The records of one lump, or an error when the header places it outside the file or it does not
// hold whole records.
struct Records {
  std::string_view bytes;
  std::size_t count = 0;
  std::size_t size = 0;
  std::size_t At(std::size_t record, std::size_t field) const { return record * size + field; }
};

bool ReadLump(std::string_view bsp, Bsp::Lump lump, int recordSize, const char* name,
              Records& records, std::string& error) {
  // The lump table starts at byte 8 with an offset and a length of four bytes each, so lump 2 has
  // its entry at byte 24.
  const std::size_t entry = 8 + std::size_t(lump) * 8;
  const int64_t offset = ReadInt(bsp, entry);
  const int64_t length = ReadInt(bsp, entry + 4);
  // The sum is taken in 64 bits, where two large 32-bit values cannot overflow.
  if (offset < 0 || length < 0 || offset + length > int64_t(bsp.size())) {
    error = Str::Format("the %s lump lies outside the file", name);
    return false;
  }
  if (length % recordSize != 0) {
    error = Str::Format("the %s lump is not a whole number of records", name);
    return false;
  }
  // This is a view into the caller's file, not a copy; Parse copies out what the map keeps.
  records.bytes = bsp.substr(std::size_t(offset), std::size_t(length));
  records.size = std::size_t(recordSize);
  records.count = std::size_t(length / recordSize);
  return true;
}

// Only +1 counts: a normal of -1 takes the general path, because the axial shortcuts assume that
// the front is the side of larger coordinates.
int AxisOf(const float normal[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (normal[axis] == 1.0f) return axis;
  }
  return -1;
}

// Which sides of the plane the closed box reaches; a box face on an axial plane counts as the
// side the box lies on, as a point on the plane counts as its front.
int BoxSides(const Bounds& box, const float normal[3], float dist, int axis) {
  if (axis >= 0) {
    // With dist 64, a box from 64 to 80 is front only, one from 48 to 64 back only, and one from
    // 48 to 80 both.
    if (dist <= box.mins[axis]) return kFront;
    if (dist >= box.maxs[axis]) return kBack;
    return kFront | kBack;
  }
  float nearest = 0;
  float farthest = 0;
  for (int i = 0; i < 3; ++i) {
    // The sign of each component picks the corner farthest along the normal and the one opposite.
    // For normal (0.6, -0.8, 0) and a box from 0 to 10 on each axis, farthest is 6 and nearest -8,
    // so dist 0 gives both sides and dist 7 only the back.
    const bool positive = normal[i] >= 0;
    farthest += normal[i] * (positive ? box.maxs[i] : box.mins[i]);
    nearest += normal[i] * (positive ? box.mins[i] : box.maxs[i]);
  }
  int sides = 0;
  if (farthest >= dist) sides |= kFront;
  if (nearest < dist) sides |= kBack;
  return sides;
}

}  // namespace

std::optional<MapLeaves> MapLeaves::Parse(std::string_view bsp, std::string& error) {
  if (bsp.size() < std::size_t(Bsp::kHeaderSize)) {
    error = "the file is too short for its header";
    return std::nullopt;
  }
  const int32_t version = ReadInt(bsp, 4);
  if (version != Bsp::kVersionT3 && version != Bsp::kVersionRV) {
    error =
        Str::Format("version %d is neither %d nor %d", version, Bsp::kVersionT3, Bsp::kVersionRV);
    return std::nullopt;
  }

  Records planes, nodes, leaves, models;
  if (!ReadLump(bsp, Bsp::LUMP_PLANES, Bsp::kPlaneSize, "planes", planes, error) ||
      !ReadLump(bsp, Bsp::LUMP_NODES, Bsp::kNodeSize, "nodes", nodes, error) ||
      !ReadLump(bsp, Bsp::LUMP_LEAFS, Bsp::kLeafSize, "leaves", leaves, error) ||
      !ReadLump(bsp, Bsp::LUMP_MODELS, Bsp::kModelSize, "models", models, error)) {
    return std::nullopt;
  }
  // Both walks start at node 0, so an empty tree is refused here. A map without models passes, and
  // ModelBounds then returns false for any index.
  if (planes.count == 0 || nodes.count == 0 || leaves.count == 0) {
    error = "the map has no planes, nodes or leaves";
    return std::nullopt;
  }

  MapLeaves map;
  map.planes_.resize(planes.count);
  for (std::size_t i = 0; i < planes.count; ++i) {
    Plane& plane = map.planes_[i];
    for (std::size_t k = 0; k < 3; ++k)
      plane.normal[k] = ReadFloat(planes.bytes, planes.At(i, 4 * k));
    plane.dist = ReadFloat(planes.bytes, planes.At(i, 12));
    plane.axis = AxisOf(plane.normal);
  }

  map.leaves_.resize(leaves.count);
  for (std::size_t i = 0; i < leaves.count; ++i) {
    // Any negative cluster or area means none.
    const int32_t cluster = ReadInt(leaves.bytes, leaves.At(i, 0));
    const int32_t area = ReadInt(leaves.bytes, leaves.At(i, 4));
    map.leaves_[i] = {cluster < 0 ? -1 : cluster, area < 0 ? -1 : area};
  }

  // Children that always follow their parent, each node the child of one parent at most, make
  // a tree: every walk ends and a box visits each node once.
  const int64_t numNodes = int64_t(nodes.count);
  std::vector<bool> hasParent(nodes.count, false);
  map.nodes_.resize(nodes.count);
  for (std::size_t i = 0; i < nodes.count; ++i) {
    Node& node = map.nodes_[i];
    node.plane = ReadInt(nodes.bytes, nodes.At(i, 0));
    if (node.plane < 0 || std::size_t(node.plane) >= planes.count) {
      error = Str::Format("node %d uses plane %d of %d", i, node.plane, planes.count);
      return std::nullopt;
    }
    for (std::size_t side = 0; side < 2; ++side) {
      const int32_t child = ReadInt(nodes.bytes, nodes.At(i, 4 + 4 * side));
      node.children[side] = child;
      // Leaf n is stored as -1 - n: child -1 is leaf 0 and child -5 is leaf 4.
      const bool goodLeaf = child < 0 && -1 - int64_t(child) < int64_t(leaves.count);
      // The first comparison also keeps negative children from indexing hasParent, and node 0 from
      // being a child.
      const bool goodNode =
          child > int64_t(i) && child < numNodes && !hasParent[std::size_t(child)];
      if (!goodLeaf && !goodNode) {
        error = Str::Format("node %d has a bad child %d", i, child);
        return std::nullopt;
      }
      // Marked at once, so that a node named by both sides of one parent is refused too.
      if (goodNode) hasParent[std::size_t(child)] = true;
    }
  }

  map.models_.resize(models.count);
  for (std::size_t i = 0; i < models.count; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      map.models_[i].mins[k] = ReadFloat(models.bytes, models.At(i, 4 * k));
      map.models_[i].maxs[k] = ReadFloat(models.bytes, models.At(i, 12 + 4 * k));
    }
  }
  // Each node and each child slot enters the work list at most once.
  map.pending_.reserve(2 * nodes.count + 1);
  return map;
}

int MapLeaves::PointLeaf(const float point[3]) const {
  int num = 0;
  while (num >= 0) {
    const Node& node = nodes_[std::size_t(num)];
    const Plane& plane = planes_[std::size_t(node.plane)];
    const float d = plane.axis >= 0 ? point[plane.axis] - plane.dist
                                    : plane.normal[0] * point[0] + plane.normal[1] * point[1] +
                                          plane.normal[2] * point[2] - plane.dist;
    // A point exactly on the plane has d 0 and goes to the front.
    num = node.children[d < 0 ? 1 : 0];
  }
  return -1 - num;
}

// Walks depth first with a stack of its own and replaces what leaves held. A leaf may be listed
// twice, since Parse lets several nodes name the same one. The stack pending_ belongs to the map,
// so two threads must not call this on one map at once.
void MapLeaves::BoxLeaves(const Bounds& box, std::vector<int>& leaves) const {
  leaves.clear();
  pending_.clear();
  pending_.push_back(0);
  while (!pending_.empty()) {
    const int num = pending_.back();
    pending_.pop_back();
    if (num < 0) {
      leaves.push_back(-1 - num);
      continue;
    }
    const Node& node = nodes_[std::size_t(num)];
    const Plane& plane = planes_[std::size_t(node.plane)];
    const int sides = BoxSides(box, plane.normal, plane.dist, plane.axis);
    // The back goes first so that the front is taken first.
    if (sides & kBack) pending_.push_back(node.children[1]);
    if (sides & kFront) pending_.push_back(node.children[0]);
  }
}

// On false, bounds is left as it was.
bool MapLeaves::ModelBounds(int index, Bounds& bounds) const {
  if (index < 0 || std::size_t(index) >= models_.size()) return false;
  bounds = models_[std::size_t(index)];
  return true;
}

}  // namespace SGameWorld
