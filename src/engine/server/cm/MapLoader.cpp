// Loading a BSP file into cm. Beyond the format's own rules every lump is checked against the
// file, every stored index against its array, and the node graph against cycles: maps arrive from
// packages a server may have sent.
#include "engine/server/cm/MapLoader.h"

#include <cstring>
#include <vector>

#include "engine/bsp/MapError.h"
#include "engine/core/Log.h"
#include "engine/core/MathPlane.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/server/cm/CMSettings.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"

namespace CM {
namespace {

constexpr const char* kFunnyLump = "MOD_LoadBmodel: funny lump size";
constexpr int kBoxBrushSides = 6;
// Each of the six box sides has a pair of opposite planes set aside for it, hence 6 * 2.
constexpr int kBoxPlanes = 12;
constexpr int kExtraLeafs = 2;
constexpr int kBoxContents = Bsp::CONTENTS_BODY;

// Has to run before the brush sides and brushes are read, because both look up their flags in
// cm.shaders and check shader numbers against cm.numShaders.
void LoadShaders(const Bsp::BspFile& file) {
  const int count =
      file.Count(Bsp::LUMP_SHADERS, Bsp::kShaderSize, "CMod_LoadShaders: funny lump size");
  if (count < 1) Bsp::Fail("Map with no shaders");
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_SHADERS);
  cm.shaders = CM_AllocArray<dshader_t>(count);
  cm.numShaders = count;
  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = lump.Record(i, Bsp::kShaderSize);
    std::memcpy(cm.shaders[i].shader, record, Bsp::kShaderNameLength);
    cm.shaders[i].surfaceFlags = Bsp::ReadInt(record + Bsp::kShaderSurfaceFlags);
    cm.shaders[i].contentFlags = Bsp::ReadInt(record + Bsp::kShaderContentFlags);
  }
}

// The box brush's entry follows the file's.
void LoadLeafBrushes(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_LEAFBRUSHES, Bsp::kLeafBrushSize, kFunnyLump);
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_LEAFBRUSHES);
  // The count is widened before the addition, so a count near the top of the int range cannot
  // overflow; CM_AllocRecords then judges the size in 64 bits.
  cm.leafbrushes = CM_AllocArray<int>(std::int64_t(count) + 1);
  cm.numLeafBrushes = count;
  for (int i = 0; i < count; i++)
    cm.leafbrushes[i] = Bsp::ReadInt(lump.Record(i, Bsp::kLeafBrushSize));
}

void LoadLeafSurfaces(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_LEAFSURFACES, Bsp::kLeafSurfaceSize, kFunnyLump);
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_LEAFSURFACES);
  cm.leafsurfaces = CM_AllocArray<int>(count);
  cm.numLeafSurfaces = count;
  // The values are stored as they come and are not yet fit for use as indices; CheckLeafReferences
  // tests them near the end of the load.
  for (int i = 0; i < count; i++)
    cm.leafsurfaces[i] = Bsp::ReadInt(lump.Record(i, Bsp::kLeafSurfaceSize));
}

// Needs the leaf brush and leaf surface arrays in place, because each leaf keeps pointers into
// them. It also works out how many clusters and areas there are, then allocates the area arrays
// from that.
void LoadLeafs(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_LEAFS, Bsp::kLeafSize, kFunnyLump);
  if (count < 1) Bsp::Fail("Map with no leafs");
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_LEAFS);
  cm.leafs = CM_AllocArray<cLeaf_t>(std::int64_t(count) + kExtraLeafs);
  cm.numLeafs = count;

  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = lump.Record(i, Bsp::kLeafSize);
    cLeaf_t& leaf = cm.leafs[i];
    leaf.cluster = Bsp::ReadInt(record);
    leaf.area = Bsp::ReadInt(record + 4);
    // The value -1 is accepted for both fields and adds neither a cluster nor an area to the
    // totals.
    if (leaf.cluster < -1 || leaf.area < -1) {
      Bsp::Fail("CM_LoadMap: leaf %d of %s has cluster %d and area %d; below -1 means nothing", i,
                file.Path(), leaf.cluster, leaf.area);
    }
    // Clusters are numbered from 0 and each holds a leaf.
    if (leaf.cluster >= count) {
      Bsp::Fail("CM_LoadMap: leaf %d of %s is in cluster %d, but there are only %d leaves", i,
                file.Path(), leaf.cluster, count);
    }
    if (leaf.area >= kMaxMapAreas) {
      // The area is widened for the message because it may be the largest int, and adding 1 to
      // that would overflow.
      Bsp::Fail("CM_LoadMap: %s has %d areas, more than the %d that area bits can hold",
                file.Path(), std::int64_t(leaf.area) + 1, kMaxMapAreas);
    }
    const int firstSurface = Bsp::ReadInt(record + Bsp::kLeafFirstSurface);
    const int numSurfaces = Bsp::ReadInt(record + Bsp::kLeafNumSurfaces);
    const int firstBrush = Bsp::ReadInt(record + Bsp::kLeafFirstBrush);
    const int numBrushes = Bsp::ReadInt(record + Bsp::kLeafNumBrushes);
    // Both ranges are checked before the pointers are formed, so firstLeafBrush and
    // firstLeafSurface stay within their arrays or, for an empty range, at most at their end.
    CheckRange(file, "leaf", i, "leaf surfaces", firstSurface, numSurfaces, cm.numLeafSurfaces);
    CheckRange(file, "leaf", i, "leaf brushes", firstBrush, numBrushes, cm.numLeafBrushes);
    leaf.firstLeafBrush = cm.leafbrushes + firstBrush;
    leaf.firstLeafSurface = cm.leafsurfaces + firstSurface;
    leaf.numLeafBrushes = numBrushes;
    leaf.numLeafSurfaces = numSurfaces;

    // The totals follow the highest number seen, not how many different ones occur: leaves in
    // clusters 0, 3 and -1 give 4 clusters.
    if (leaf.cluster >= cm.numClusters) cm.numClusters = leaf.cluster + 1;
    if (leaf.area >= cm.numAreas) cm.numAreas = leaf.area + 1;
  }

  cm.areas = CM_AllocArray<cArea_t>(cm.numAreas);
  // The limit on areas above keeps this product small: at most 256 * 256 = 65536 counters, far
  // inside the int range.
  cm.areaPortals = CM_AllocArray<int>(cm.numAreas * cm.numAreas);
}

// Compares exactly and gives an axial type only to positive unit normals. A normal of (-1, 0, 0)
// is non-axial, which lets CM_PointLeafnum use the type as a coordinate index without caring about
// the sign.
int PlaneType(const vec3_t normal) {
  if (normal[0] == 1) return PLANE_X;
  if (normal[1] == 1) return PLANE_Y;
  if (normal[2] == 1) return PLANE_Z;
  // A zero normal gets a value that is not below 3, so CM_PointLeafnum takes the full dot product
  // for it instead of reading a coordinate.
  if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0) return 4;
  return PLANE_NON_AXIAL;
}

void LoadPlanes(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_PLANES, Bsp::kPlaneSize, kFunnyLump);
  if (count < 1) Bsp::Fail("Map with no planes");
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_PLANES);
  cm.planes = CM_AllocArray<plane_t>(std::int64_t(count) + kBoxPlanes);
  cm.numPlanes = count;
  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = lump.Record(i, Bsp::kPlaneSize);
    plane_t& plane = cm.planes[i];
    for (int j = 0; j < 3; j++) plane.normal[j] = Bsp::ReadFloat(record + 4 * j);
    plane.dist = Bsp::ReadFloat(record + 12);
    plane.type = static_cast<std::uint8_t>(PlaneType(plane.normal));
    SetPlaneSignbits(plane);
  }
}

// Shared by brush sides and nodes. cm.numPlanes leaves out the twelve box planes behind the file's
// own, so a file cannot refer to those.
void CheckPlaneNum(const Bsp::BspFile& file, const char* what, int record, int planeNum) {
  if (planeNum < 0 || planeNum >= cm.numPlanes) {
    Bsp::Fail("CM_LoadMap: %s %d of %s uses plane %d of %d", what, record, file.Path(), planeNum,
              cm.numPlanes);
  }
}

void LoadBrushSides(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_BRUSHSIDES, Bsp::kBrushSideSize, kFunnyLump);
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_BRUSHSIDES);
  cm.brushsides = CM_AllocArray<cbrushside_t>(std::int64_t(count) + kBoxBrushSides);
  cm.numBrushSides = count;
  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = lump.Record(i, Bsp::kBrushSideSize);
    const int planeNum = Bsp::ReadInt(record);
    CheckPlaneNum(file, "brush side", i, planeNum);
    cm.brushsides[i].plane = cm.planes + planeNum;
    const int shaderNum = Bsp::ReadInt(record + 4);
    if (shaderNum < 0 || shaderNum >= cm.numShaders) {
      Bsp::Fail("CMod_LoadBrushSides: bad shaderNum: %i", shaderNum);
    }
    // The flags are copied into the side, so reading them later needs no shader number, and none
    // is kept.
    cm.brushsides[i].surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
  }
}

// The first six sides of a brush are its axial planes: -x, +x, -y, +y, -z, +z.
void LoadBrushes(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_BRUSHES, Bsp::kBrushSize, kFunnyLump);
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_BRUSHES);
  cm.brushes = CM_AllocArray<cbrush_t>(std::int64_t(count) + 1);
  cm.numBrushes = count;
  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = lump.Record(i, Bsp::kBrushSize);
    const int firstSide = Bsp::ReadInt(record);
    const int numSides = Bsp::ReadInt(record + 4);
    // The bounds below read sides 0 to 5, so a brush with fewer would take planes from its
    // neighbours or from beyond the array.
    if (numSides < kBoxBrushSides) {
      Bsp::Fail("CM_LoadMap: brush %d of %s has %d sides, fewer than the %d of its bounding box", i,
                file.Path(), numSides, kBoxBrushSides);
    }
    CheckRange(file, "brush", i, "brush sides", firstSide, numSides, cm.numBrushSides);
    cbrush_t& brush = cm.brushes[i];
    brush.sides = cm.brushsides + firstSide;
    brush.numsides = numSides;
    const int shaderNum = Bsp::ReadInt(record + 8);
    if (shaderNum < 0 || shaderNum >= cm.numShaders) {
      Bsp::Fail("CMod_LoadBrushes: bad shaderNum: %i", shaderNum);
    }
    brush.contents = cm.shaders[shaderNum].contentFlags;
    for (int axis = 0; axis < 3; axis++) {
      // The low sides have normals pointing down their axis, so their distance is the negated
      // coordinate: a distance of 8 on side 0 means a minimum x of -8. The high sides carry the
      // coordinate directly.
      brush.bounds[0][axis] = -brush.sides[2 * axis].plane->dist;
      brush.bounds[1][axis] = brush.sides[2 * axis + 1].plane->dist;
    }
  }
}

void LoadSubmodels(const Bsp::BspFile& file) {
  const int count =
      file.Count(Bsp::LUMP_MODELS, Bsp::kModelSize, "CMod_LoadSubmodels: funny lump size");
  if (count < 1) Bsp::Fail("Map with no models");
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_MODELS);
  // Whole records only: a surfaces lump of another length is refused later.
  const int numSurfaces = file.Lump(Bsp::LUMP_SURFACES).length / Bsp::kSurfaceSize;
  cm.cmodels = CM_AllocArray<cmodel_t>(count);
  cm.numSubModels = count;
  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = lump.Record(i, Bsp::kModelSize);
    cmodel_t& model = cm.cmodels[i];
    for (int j = 0; j < 3; j++) {
      // The bounds grow by one unit each way, so a model stored as -64 to 64 is kept as -65 to 65.
      model.mins[j] = Bsp::ReadFloat(record + 4 * j) - 1;
      model.maxs[j] = Bsp::ReadFloat(record + 12 + 4 * j) + 1;
    }
    const int firstSurface = Bsp::ReadInt(record + 24);
    const int surfaceCount = Bsp::ReadInt(record + 28);
    const int firstBrush = Bsp::ReadInt(record + 32);
    const int brushCount = Bsp::ReadInt(record + 36);
    // The world's ranges are checked as well, although the loop then skips it without storing
    // them.
    CheckRange(file, "submodel", i, "surfaces", firstSurface, surfaceCount, numSurfaces);
    CheckRange(file, "submodel", i, "brushes", firstBrush, brushCount, cm.numBrushes);
    if (i == 0) continue;  // the world's brushes and surfaces are reached through its leaves

    model.leaf.numLeafBrushes = brushCount;
    // A submodel is dressed up as a leaf, so it needs index lists like one. Its brushes are
    // consecutive in the file, so the list is counted out: first brush 10 with 3 brushes gives 10,
    // 11, 12. Surfaces are handled the same way.
    model.leaf.firstLeafBrush = CM_AllocArray<int>(brushCount);
    for (int j = 0; j < brushCount; j++) model.leaf.firstLeafBrush[j] = firstBrush + j;
    model.leaf.numLeafSurfaces = surfaceCount;
    model.leaf.firstLeafSurface = CM_AllocArray<int>(surfaceCount);
    for (int j = 0; j < surfaceCount; j++) model.leaf.firstLeafSurface[j] = firstSurface + j;
  }
}

// Every walk down the tree must end in a leaf.
void CheckNodeGraph(const Bsp::BspFile& file) {
  // A depth-first search with its own stack, so a very deep tree cannot exhaust the call stack.
  // ON_PATH marks the nodes between the current root and the current node, and DONE those whose
  // children have all been followed.
  enum : std::uint8_t { UNSEEN, ON_PATH, DONE };
  std::vector<std::uint8_t> state(cm.numNodes, UNSEEN);
  std::vector<std::pair<int, int>> path;  // node, next child to follow
  // Each node is tried as a starting point, so a cycle that node 0 cannot reach is refused too.
  for (int root = 0; root < cm.numNodes; root++) {
    if (state[root] != UNSEEN) continue;
    state[root] = ON_PATH;
    path.emplace_back(root, 0);
    while (!path.empty()) {
      // Both names refer into the vector, so neither may be used after emplace_back or pop_back.
      // That is why the state is set to DONE before the pop, and why the push is the last step of
      // the loop body.
      auto& [node, next] = path.back();
      if (next == 2) {
        state[node] = DONE;
        path.pop_back();
        continue;
      }
      // The position advances before the child is followed, so when the search comes back to this
      // node it goes on with the second child or finishes.
      const int child = cm.nodes[node].children[next++];
      if (child < 0) continue;
      // Meeting a node that is still on the path means a cycle, such as 0 to 1 and back to 0, on
      // which the loop in CM_PointLeafnum might never end. A DONE child is accepted without
      // another visit, so shared subtrees cost no extra time.
      if (state[child] == ON_PATH) {
        Bsp::Fail("CM_LoadMap: node %d of %s leads back to node %d", node, file.Path(), child);
      }
      if (state[child] == UNSEEN) {
        state[child] = ON_PATH;
        path.emplace_back(child, 0);
      }
    }
  }
}

void LoadNodes(const Bsp::BspFile& file) {
  const int count = file.Count(Bsp::LUMP_NODES, Bsp::kNodeSize, kFunnyLump);
  if (count < 1) Bsp::Fail("Map has no nodes");
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_NODES);
  cm.nodes = CM_AllocArray<cNode_t>(count);
  cm.numNodes = count;
  for (int i = 0; i < count; i++) {
    const std::uint8_t* record = lump.Record(i, Bsp::kNodeSize);
    const int planeNum = Bsp::ReadInt(record);
    CheckPlaneNum(file, "node", i, planeNum);
    cm.nodes[i].plane = cm.planes + planeNum;
    for (int j = 0; j < 2; j++) {
      const int child = Bsp::ReadInt(record + 4 + 4 * j);
      // A child may name a node that comes later in the file, so it is compared with the full
      // count. Negative values are leaves: with 10 leaves, -10 means leaf 9 and passes, while -11
      // would mean leaf 10 and is refused.
      const bool valid = child >= 0 ? child < count : -1 - std::int64_t(child) < cm.numLeafs;
      if (!valid) {
        Bsp::Fail("CM_LoadMap: node %d of %s has child %d; there are %d nodes and %d leaves", i,
                  file.Path(), child, count, cm.numLeafs);
      }
      cm.nodes[i].children[j] = child;
    }
  }
  // Runs only after the last node is stored, because the search follows children in both
  // directions through the array and indexes its state by them.
  CheckNodeGraph(file);
}

void LoadEntityString(const Bsp::BspFile& file, std::string_view entityText) {
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_ENTITIES);
  const std::string_view text = !entityText.empty()
                                    ? entityText
                                    : std::string_view(reinterpret_cast<const char*>(lump.data),
                                                       static_cast<std::size_t>(lump.length));
  // The block arrives zeroed, so the one extra byte is the terminator that ParseWorldspawn depends
  // on. numEntityChars does not count it.
  cm.entityString = static_cast<char*>(CM_Alloc(text.size() + 1));
  std::memcpy(cm.entityString, text.data(), text.size());
  cm.numEntityChars = static_cast<int>(text.size());
}

// Only the first entity, the worldspawn, is read.
void ParseWorldspawn() {
  const char* cursor = cm.entityString;
  while (true) {
    const char* token = COM_ParseExt(&cursor, true);
    if (!token[0]) {
      Log::Warn("unexpected end of entities string while parsing worldspawn");
      return;
    }
    if (token[0] == '{') continue;
    if (token[0] == '}') return;

    char key[kMaxTokenChars];
    // The key is copied out first, so it does not depend on what the next COM_ParseExt call does
    // with its token.
    T_strncpyz(key, token, sizeof(key));
    const char* value = COM_ParseExt(&cursor, false);
    // The value is looked for on the key's own line only; a key with nothing after it is skipped,
    // and reading goes on.
    if (!value[0]) continue;

    // T_stricmp returns 0 for equal text, ignoring case, so the negated calls are the matches.
    // Only the value "1" turns the setting on. A classname other than worldspawn stops the
    // reading, but a setting found before it stays.
    if (!T_stricmp(key, "perPolyCollision") && !T_stricmp(value, "1")) {
      Log::Notice("map features per poly collision detection");
      cm.perPolyCollision = true;
    } else if (!T_stricmp(key, "classname") && T_stricmp(value, "worldspawn")) {
      Log::Warn("expected worldspawn, found '%s'", value);
      return;
    }
  }
}

// Relies on LoadLeafs having run: it uses the cluster count derived there when the lump is empty,
// and checks the leaves' cluster numbers when it is not.
void LoadVisibility(const Bsp::BspFile& file) {
  const Bsp::LumpView lump = file.Lump(Bsp::LUMP_VISIBILITY);
  if (lump.length == 0) {
    // Rounds up to a multiple of 32, so 33 clusters give 64 bytes. That is more than one bit per
    // cluster needs, and the row is filled with ones so that each cluster sees the others.
    cm.clusterBytes = (cm.numClusters + 31) & ~31;
    cm.visibility = static_cast<std::uint8_t*>(CM_Alloc(cm.clusterBytes));
    std::memset(cm.visibility, 0xFF, cm.clusterBytes);
    return;
  }

  if (lump.length < Bsp::kVisHeaderSize) {
    Bsp::Fail("CM_LoadMap: the visibility lump of %s is %d bytes, shorter than its header",
              file.Path(), lump.length);
  }
  const int numClusters = Bsp::ReadInt(lump.data);
  const int clusterBytes = Bsp::ReadInt(lump.data + 4);
  // One bit per cluster, rounded up to whole bytes: 9 clusters need 2 bytes. Widening first keeps
  // the addition from overflowing for a huge count.
  const std::int64_t rowBytesNeeded = (std::int64_t(numClusters) + 7) / 8;
  if (numClusters < 1 || clusterBytes < rowBytesNeeded) {
    Bsp::Fail("CM_LoadMap: the visibility lump of %s has %d clusters of %d bytes each", file.Path(),
              numClusters, clusterBytes);
  }
  const int rowsLength = lump.length - Bsp::kVisHeaderSize;
  // The product is formed in 64 bits, since two large header values could wrap an int and slip
  // under the limit.
  if (std::int64_t(numClusters) * clusterBytes > rowsLength) {
    Bsp::Fail(
        "CM_LoadMap: the visibility lump of %s holds %d bytes, too few for %d clusters of %d bytes",
        file.Path(), rowsLength, numClusters, clusterBytes);
  }
  // The header's count replaces the one taken from the leaves, so each leaf must fit it. Otherwise
  // CM_ClusterPVS would treat a leaf's cluster as out of range and hand back the wrong row.
  for (int i = 0; i < cm.numLeafs; i++) {
    if (cm.leafs[i].cluster >= numClusters) {
      Bsp::Fail(
          "CM_LoadMap: leaf %d of %s is in cluster %d, beyond the %d clusters of its visibility", i,
          file.Path(), cm.leafs[i].cluster, numClusters);
    }
  }

  cm.vised = true;
  cm.numClusters = numClusters;
  cm.clusterBytes = clusterBytes;
  // Copies all that follows the header, including any bytes after the last row.
  cm.visibility = static_cast<std::uint8_t*>(CM_Alloc(rowsLength));
  std::memcpy(cm.visibility, lump.data + Bsp::kVisHeaderSize, rowsLength);
}

// Leaf brush and leaf surface values refer to lumps loaded after them.
void CheckLeafReferences(const Bsp::BspFile& file) {
  // Has to follow LoadBrushes and LoadSurfaces, which settle the totals compared here. Submodel
  // lists need no pass of their own, because LoadSubmodels checks their ranges before building
  // them.
  for (int i = 0; i < cm.numLeafBrushes; i++) {
    if (cm.leafbrushes[i] < 0 || cm.leafbrushes[i] >= cm.numBrushes) {
      Bsp::Fail("CM_LoadMap: leaf brush %d of %s is brush %d of %d", i, file.Path(),
                cm.leafbrushes[i], cm.numBrushes);
    }
  }
  for (int i = 0; i < cm.numLeafSurfaces; i++) {
    if (cm.leafsurfaces[i] < 0 || cm.leafsurfaces[i] >= cm.numSurfaces) {
      Bsp::Fail("CM_LoadMap: leaf surface %d of %s is surface %d of %d", i, file.Path(),
                cm.leafsurfaces[i], cm.numSurfaces);
    }
  }
}

// The box brush, for box-shaped queries: six sides on twelve planes after the file's.
void InitBoxHull() {
  // Uses the spare records allocated behind the file's own. The counts are not raised, so the box
  // stays outside the ranges that file indices are checked against.
  cbrush_t& box = cm.brushes[cm.numBrushes];
  box.numsides = kBoxBrushSides;
  box.sides = cm.brushsides + cm.numBrushSides;
  box.contents = kBoxContents;
  cm.leafbrushes[cm.numLeafBrushes] = cm.numBrushes;

  for (int i = 0; i < kBoxBrushSides; i++) {
    const int axis = i / 2;
    cbrushside_t& side = cm.brushsides[cm.numBrushSides + i];
    // Even sides take the positive plane of their pair and odd sides the negative one. Counted
    // from cm.numPlanes, sides 0 to 3 use planes 0, 3, 4 and 7.
    side.plane = cm.planes + cm.numPlanes + 2 * i + (i & 1);
    side.surfaceFlags = 0;

    plane_t& positive = cm.planes[cm.numPlanes + 2 * i];
    positive = plane_t{};
    positive.normal[axis] = 1;
    // The sign bits stay zero from the reset, which is right for a normal without negative parts;
    // only the negative plane has to compute them. Both distances also remain zero here.
    positive.type = static_cast<std::uint8_t>(axis);
    plane_t& negative = cm.planes[cm.numPlanes + 2 * i + 1];
    negative = plane_t{};
    negative.normal[axis] = -1;
    // The value is 3 or more, so the coordinate shortcut for types below 3, which ignores the sign
    // of the normal, is not taken for this plane.
    negative.type = static_cast<std::uint8_t>(3 + axis);
    SetPlaneSignbits(negative);
  }
}

// Without a map name there is one leaf in one cluster and one area, seeing everything.
void LoadEmptyMap() {
  // The node count stays zero, so CM_PointLeafnum answers leaf 0 for any point, and the zeroed
  // record puts that leaf in cluster 0 and area 0.
  cm.numLeafs = 1;
  cm.numClusters = 1;
  cm.numAreas = 1;
  cm.cmodels = CM_AllocArray<cmodel_t>(1);
  cm.leafs = CM_AllocArray<cLeaf_t>(1 + kExtraLeafs);
  cm.areas = CM_AllocArray<cArea_t>(1);
  cm.areaPortals = CM_AllocArray<int>(1);
  cm.clusterBytes = (cm.numClusters + 31) & ~31;
  cm.visibility = static_cast<std::uint8_t*>(CM_Alloc(cm.clusterBytes));
  std::memset(cm.visibility, 0xFF, cm.clusterBytes);
}

}  // namespace

void CheckRange(const Bsp::BspFile& file, const char* what, int record, const char* target,
                std::int64_t first, std::int64_t count, std::int64_t total) {
  // The 64-bit parameters keep first + count from overflowing when both come from ints. With a
  // total of 10, first 8 and count 2 pass while first 9 and count 2 fail; an empty range may start
  // right at the total.
  if (first < 0 || count < 0 || first + count > total) {
    Bsp::Fail("CM_LoadMap: %s %d of %s refers to %s %d to %d of %d", what, record, file.Path(),
              target, first, first + count - 1, total);
  }
}

void LoadMapFromBytes(const std::string& mapName, std::string_view bsp,
                      std::string_view entityText) {
  // cm is filled in place, so a failure part way leaves it half built; CM_LoadMapFromBuffer
  // catches the error and clears it.
  CM_ClearMap();
  if (mapName.empty()) {
    LoadEmptyMap();
    return;
  }

  const Bsp::BspFile file("maps/" + mapName + ".bsp", mapName,
                          reinterpret_cast<const std::uint8_t*>(bsp.data()), bsp.size());
  // The order is fixed by what each step reads: shaders and planes before brush sides, sides
  // before brushes, brushes before submodels, and the two leaf lists before the leaves. Nodes need
  // planes and the leaf count, and visibility needs the leaves' clusters. The worldspawn is parsed
  // before the surfaces, so perPolyCollision is already settled when LoadSurfaces runs.
  LoadShaders(file);
  LoadLeafBrushes(file);
  LoadLeafSurfaces(file);
  LoadLeafs(file);
  LoadPlanes(file);
  LoadBrushSides(file);
  LoadBrushes(file);
  LoadSubmodels(file);
  LoadNodes(file);
  LoadEntityString(file, entityText);
  ParseWorldspawn();
  LoadVisibility(file);
  LoadSurfaces(file);
  CheckLeafReferences(file);

  // Comes after the loaders because it finds its records through the final brush, side, plane and
  // leaf brush counts.
  InitBoxHull();
  CM_FloodAreaConnections();
}

}  // namespace CM
