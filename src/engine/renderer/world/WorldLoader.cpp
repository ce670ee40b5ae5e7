/*
 * Turns the bytes of one map file into a world_t whose arrays lie in the hunk, lump by lump.
 * R_LoadWorldFromBytes opens the lumps through BspFile, then runs Loader's steps and the entity,
 * lightmap, surface and light grid loaders in a fixed order. The order matters because later steps
 * check their numbers against counts that earlier ones left in the world: mark surfaces need the
 * surface count, nodes need the planes, leaves need the mark surfaces, and visibility needs the
 * clusters the leaves use. A number that fails its check ends the load through Bsp::Fail, with the
 * world part filled.
 */
#include "engine/renderer/world/WorldLoader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/bsp/BspFile.h"
#include "engine/bsp/MapError.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/MathPlane.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/LightGrid.h"
#include "engine/renderer/world/Lightmaps.h"
#include "engine/renderer/world/LoaderSupport.h"
#include "engine/renderer/world/SurfaceLoader.h"

namespace {

Log::Logger loaderLog("renderer.world");

// The whole world's fog reaches this far on every axis.
constexpr float kGlobalFogExtent = 131072;
// Leaf areas index a 256-bit area mask.
constexpr int kMaxAreas = 256;
// Compiled trees are a few dozen levels deep; this bounds the recursion of the view and mark walks.
constexpr int kMaxNodeDepth = 4096;

// Holds only references, so it must not outlive the world and the file it reads. The steps pass
// results to each other through the counts and pointers in world.
struct Loader {
  world_t& world;
  const Bsp::BspFile& file;

  int Count(Bsp::Lump lump, int recordSize) const {
    return file.Count(lump, recordSize, "LoadMap: funny lump size in " + std::string(world.name));
  }

  // The records stay raw file bytes, so readers of world.shaders decode the fields themselves.
  // They are copied because the BspFile they come from is a local of R_LoadWorldFromBytes.
  void LoadShaders() {
    loaderLog.Debug("...loading shaders");
    world.numShaders = Count(Bsp::LUMP_SHADERS, Bsp::kShaderSize);
    const Bsp::LumpView lump = file.Lump(Bsp::LUMP_SHADERS);
    auto* copy = HunkArray<std::uint8_t>(lump.length);
    // An empty lump may come without data, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (lump.length > 0) std::memcpy(copy, lump.data, lump.length);
    world.shaders = copy;
    for (int i = 0; i < world.numShaders; ++i) {
      // The name need not end in a NUL within its 64 bytes.
      const char* name = reinterpret_cast<const char*>(lump.Record(i, Bsp::kShaderSize));
      loaderLog.Debug("loading shader: '%s'",
                      std::string(name, strnlen(name, Bsp::kShaderNameLength)));
    }
  }

  void LoadPlanes() {
    loaderLog.Debug("...loading planes");
    world.numPlanes = Count(Bsp::LUMP_PLANES, Bsp::kPlaneSize);
    world.planes = HunkArray<plane_t>(world.numPlanes);
    const Bsp::LumpView lump = file.Lump(Bsp::LUMP_PLANES);
    for (int i = 0; i < world.numPlanes; ++i) {
      const std::uint8_t* record = lump.Record(i, Bsp::kPlaneSize);
      plane_t& plane = world.planes[i];
      for (int k = 0; k < 3; ++k) plane.normal[k] = Bsp::ReadFloat(record + 4 * k);
      plane.dist = Bsp::ReadFloat(record + 12);
      // Works from the plane just read, so it comes after normal and dist are in place.
      SetWorldPlaneType(plane);
    }
  }

  // Needs world.numSurfaces, so R_LoadSurfaces has to run first; with the count still zero, each
  // entry would be refused.
  void LoadMarkSurfaces() {
    loaderLog.Debug("...loading mark surfaces");
    world.numMarkSurfaces = Count(Bsp::LUMP_LEAFSURFACES, Bsp::kLeafSurfaceSize);
    world.markSurfaces = HunkArray<std::int32_t>(world.numMarkSurfaces);
    const Bsp::LumpView lump = file.Lump(Bsp::LUMP_LEAFSURFACES);
    for (int i = 0; i < world.numMarkSurfaces; ++i) {
      const std::int32_t n = Bsp::ReadInt(lump.Record(i, Bsp::kLeafSurfaceSize));
      if (n < 0 || n >= world.numSurfaces) Bsp::Fail("LoadMap: invalid surface number %d", n);
      world.markSurfaces[i] = n;
    }
  }

  // The six ints are the three minimums followed by the three maximums. As floats they are exact
  // up to 2^24 in magnitude and rounded beyond that.
  static void ReadBounds(const std::uint8_t* ints, bspNode_t& node) {
    for (int k = 0; k < 3; ++k) {
      node.mins[k] = float(Bsp::ReadInt(ints + 4 * k));
      node.maxs[k] = float(Bsp::ReadInt(ints + 12 + 4 * k));
    }
  }

  // Turns a child number of the file into a pointer into the shared array, where the leaves follow
  // the nodes. A negative number names leaf -1 - child: with 10 nodes and 4 leaves, 3 is nodes[3],
  // -1 is nodes[10] and -4 is nodes[13], while -5 would be leaf 4 and is refused.
  bspNode_t* Child(int node, std::int32_t child, int numNodes, int numLeaves) const {
    if (child >= 0 ? child >= numNodes : std::int64_t(-1) - child >= numLeaves) {
      Bsp::Fail("LoadMap: node %d of %s has child %d outside the %d nodes and %d leaves", node,
                world.name, child, numNodes, numLeaves);
    }
    return world.nodes + (child >= 0 ? child : numNodes + (-1 - child));
  }

  // Nodes and leaves share one array, leaves from numDecisionNodes on. The contents field tells
  // them apart: it is set to -1 on decision nodes only, and leaves keep the value they were
  // allocated with. Child pointers can be set before the leaves are read, because the array
  // already has its full size.
  void LoadNodesAndLeaves() {
    loaderLog.Debug("...loading nodes and leaves");
    const int numNodes = Count(Bsp::LUMP_NODES, Bsp::kNodeSize);
    const int numLeaves = Count(Bsp::LUMP_LEAFS, Bsp::kLeafSize);
    // With at least one leaf, nodes[0] exists even in a map without decision nodes, and SetParents
    // can start its walk there.
    if (numLeaves == 0) Bsp::Fail("LoadMap: %s has no leaves", world.name);
    world.numDecisionNodes = numNodes;
    world.numNodes = numNodes + numLeaves;
    world.nodes = HunkArray<bspNode_t>(world.numNodes);

    const Bsp::LumpView nodes = file.Lump(Bsp::LUMP_NODES);
    for (int i = 0; i < numNodes; ++i) {
      const std::uint8_t* record = nodes.Record(i, Bsp::kNodeSize);
      bspNode_t& node = world.nodes[i];
      ReadBounds(record + 12, node);
      node.contents = -1;
      const std::int32_t planeNum = Bsp::ReadInt(record);
      if (planeNum < 0 || planeNum >= world.numPlanes) {
        Bsp::Fail("LoadMap: node %d of %s uses plane %d of %d", i, world.name, planeNum,
                  world.numPlanes);
      }
      node.plane = world.planes + planeNum;
      for (int side = 0; side < 2; ++side) {
        node.children[side] = Child(i, Bsp::ReadInt(record + 4 + 4 * side), numNodes, numLeaves);
      }
    }

    const Bsp::LumpView leaves = file.Lump(Bsp::LUMP_LEAFS);
    for (int i = 0; i < numLeaves; ++i) {
      const std::uint8_t* record = leaves.Record(i, Bsp::kLeafSize);
      bspNode_t& leaf = world.nodes[numNodes + i];
      ReadBounds(record + 8, leaf);
      leaf.cluster = Bsp::ReadInt(record);
      leaf.area = Bsp::ReadInt(record + 4);
      leaf.firstMarkSurface = Bsp::ReadInt(record + Bsp::kLeafFirstSurface);
      leaf.numMarkSurfaces = Bsp::ReadInt(record + Bsp::kLeafNumSurfaces);
      // A cluster per leaf at most, as the collision model requires: rows are sized by them.
      if (leaf.cluster < -1 || leaf.cluster >= numLeaves) {
        Bsp::Fail("LoadMap: leaf %d has cluster %d, with %d leaves", i, leaf.cluster, numLeaves);
      }
      if (leaf.area < -1 || leaf.area >= kMaxAreas) {
        Bsp::Fail("LoadMap: leaf %d has area %d outside -1..%d", i, leaf.area, kMaxAreas - 1);
      }
      // The sum is taken in 64 bits: a first mark surface of 2147483647 and a count of 1 would
      // overflow an int and could slip past the comparison.
      if (leaf.firstMarkSurface < 0 || leaf.numMarkSurfaces < 0 ||
          std::int64_t(leaf.firstMarkSurface) + leaf.numMarkSurfaces > world.numMarkSurfaces) {
        Bsp::Fail("LoadMap: leaf %d has mark surfaces %d to %d of %d", i, leaf.firstMarkSurface,
                  std::int64_t(leaf.firstMarkSurface) + leaf.numMarkSurfaces,
                  world.numMarkSurfaces);
      }
      // Until LoadVisibility runs, numClusters is the highest cluster in use plus one: leaves in
      // clusters -1, 0 and 4 give 5.
      if (leaf.cluster >= world.numClusters) world.numClusters = leaf.cluster + 1;
    }
    SetParents();
  }

  // Every node below nodes[0] gets its parent. A node reached twice (a cycle, which would loop
  // here and in every walk of the front end, or a shared child) refuses the map, and so does a
  // chain deeper than the front end's recursive walks can take on the stack.
  void SetParents() {
    std::vector<bool> reached(world.numNodes);
    // The walk keeps its own stack of nodes and depths on the heap, so a long chain of nodes is
    // met by the depth check and not by the call stack.
    std::vector<std::pair<bspNode_t*, int>> pending{{world.nodes, 0}};
    // The root counts as reached from the start, so a child link back to nodes[0] is refused as
    // well.
    reached[0] = true;
    while (!pending.empty()) {
      const auto [node, depth] = pending.back();
      pending.pop_back();
      // Leaves have no children to follow. As this comes before the depth check, a leaf may lie at
      // depth 4096, while a decision node may lie at 4095 at most, the root being at 0.
      if (node->contents != -1) continue;
      if (depth >= kMaxNodeDepth) {
        Bsp::Fail("LoadMap: node %d of %s lies deeper than %d nodes", int(node - world.nodes),
                  world.name, kMaxNodeDepth);
      }
      for (bspNode_t* child : node->children) {
        const auto index = std::size_t(child - world.nodes);
        if (reached[index]) {
          Bsp::Fail("LoadMap: node %d of %s is reached twice", int(index), world.name);
        }
        // Marked when pushed, not when popped, so a node whose two children are the same leaf is
        // already caught at the second one.
        reached[index] = true;
        child->parent = node;
        pending.emplace_back(child, depth + 1);
      }
    }
  }

  // Submodel i becomes a bspModel_t in the hunk and a brush model named "*i", such as "*0" for the
  // first, through which it can be found by name. The surface range is checked here, so
  // R_LoadSurfaces must have run.
  void LoadSubmodels() {
    loaderLog.Debug("...loading submodels");
    world.numModels = Count(Bsp::LUMP_MODELS, Bsp::kModelSize);
    world.models = HunkArray<bspModel_t>(world.numModels);
    const Bsp::LumpView lump = file.Lump(Bsp::LUMP_MODELS);
    for (int i = 0; i < world.numModels; ++i) {
      const std::uint8_t* record = lump.Record(i, Bsp::kModelSize);
      bspModel_t& bsp = world.models[i];
      for (int k = 0; k < 3; ++k) {
        bsp.bounds[0][k] = Bsp::ReadFloat(record + 4 * k);
        bsp.bounds[1][k] = Bsp::ReadFloat(record + 12 + 4 * k);
      }
      bsp.firstSurface = Bsp::ReadInt(record + 24);
      bsp.numSurfaces = Bsp::ReadInt(record + 28);
      if (bsp.firstSurface < 0 || bsp.numSurfaces < 0 ||
          std::int64_t(bsp.firstSurface) + bsp.numSurfaces > world.numSurfaces) {
        Bsp::Fail("LoadMap: submodel %d has surfaces %d to %d of %d", i, bsp.firstSurface,
                  std::int64_t(bsp.firstSurface) + bsp.numSurfaces, world.numSurfaces);
      }
      model_t* model = R_AllocModel();
      if (model == nullptr) Bsp::Fail("R_LoadSubmodels: R_AllocModel() failed");
      model->type = MODEL_BRUSH;
      std::snprintf(model->name, sizeof(model->name), "*%d", i);
      // Points into world.models, which is allocated once at full size and so does not move while
      // the loop goes on.
      model->bsp = &bsp;
    }
  }

  // Only the plane number is checked here. The caller must have made sure that side lies within
  // the lump, which also makes the cast to int lossless.
  const plane_t& SidePlane(int fog, const Bsp::LumpView& sides, std::int64_t side) const {
    const std::int32_t planeNum = Bsp::ReadInt(sides.Record(int(side), Bsp::kBrushSideSize));
    if (planeNum < 0 || planeNum >= world.numPlanes) {
      Bsp::Fail("LoadMap: fog %d uses plane %d of %d", fog, planeNum, world.numPlanes);
    }
    return world.planes[planeNum];
  }

  // The fog shader's colour and depth; a missing registry (tests) leaves them zero.
  void ReadFogShader(const std::uint8_t* record, const WorldLoadSettings& settings,
                     bspFog_t& fog) const {
    const char* name = reinterpret_cast<const char*>(record);
    const std::string shader(name, strnlen(name, Bsp::kShaderNameLength));
    if (settings.fogParms != nullptr) {
      settings.fogParms(shader.c_str(), fog.fogColor, &fog.fogDepthForOpaque);
    }
    for (int k = 0; k < 3; ++k) fog.color[k] = fog.fogColor[k];
    fog.color[3] = 1;
    // A depth below 1 counts as 1, which keeps a zero depth from dividing by zero: depth 0 gives
    // 0.125, depth 500 gives 0.00025.
    fog.tcScale = 0.125f / std::max(fog.fogDepthForOpaque, 1.0f);
  }

  // Fog i of the file is stored at fogs[i + 1] and entry 0 stays as allocated, so numFogs is one
  // more than the lump holds, and 1 for a map without fogs. The planes must be loaded before this,
  // as a fog takes its bounds from its brush's planes.
  void LoadFogs(const WorldLoadSettings& settings) {
    loaderLog.Debug("...loading fogs");
    const int count = Count(Bsp::LUMP_FOGS, Bsp::kFogSize);
    world.numFogs = count + 1;
    world.fogs = HunkArray<bspFog_t>(world.numFogs);
    world.globalFog = -1;
    if (count == 0) {
      loaderLog.Debug("no fog volumes loaded");
      return;
    }
    const int numBrushes = Count(Bsp::LUMP_BRUSHES, Bsp::kBrushSize);
    const int numSides = Count(Bsp::LUMP_BRUSHSIDES, Bsp::kBrushSideSize);
    const Bsp::LumpView fogs = file.Lump(Bsp::LUMP_FOGS);
    const Bsp::LumpView brushes = file.Lump(Bsp::LUMP_BRUSHES);
    const Bsp::LumpView sides = file.Lump(Bsp::LUMP_BRUSHSIDES);
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* record = fogs.Record(i, Bsp::kFogSize);
      bspFog_t& fog = world.fogs[i + 1];
      const std::int32_t brushNum = Bsp::ReadInt(record + 64);
      const std::int32_t visibleSide = Bsp::ReadInt(record + 68);
      fog.originalBrushNumber = brushNum;
      ReadFogShader(record, settings, fog);
      // Brush -1 is the fog of the whole world, which has no brush to take bounds from; the
      // continue keeps -1 from being used as a brush index. If several fogs claim this, the last
      // one stays in globalFog and globalOriginalFog.
      if (brushNum == -1) {
        for (int k = 0; k < 3; ++k) {
          fog.bounds[0][k] = -kGlobalFogExtent;
          fog.bounds[1][k] = kGlobalFogExtent;
          world.globalOriginalFog[k] = fog.fogColor[k];
        }
        world.globalOriginalFog[3] = fog.fogDepthForOpaque;
        world.globalFog = i + 1;
        continue;
      }
      if (brushNum < -1 || brushNum >= numBrushes) Bsp::Fail("fog brushNumber out of range");
      const std::int32_t firstSide = Bsp::ReadInt(brushes.Record(brushNum, Bsp::kBrushSize));
      // The first six sides are read below, so the last allowed start is numSides - 6: with 10
      // sides, 0 to 4. With fewer than six sides the limit is negative and each start is refused.
      if (firstSide < 0 || firstSide > numSides - 6) Bsp::Fail("fog brush sideNumber out of range");
      // Relies on the brush listing its box faces first, in the order -x, +x, -y, +y, -z, +z. The
      // lower face's normal points down its axis, so its distance has the opposite sign of the
      // bound: a -x side with dist 64 gives a minimum of -64, a +x side with dist 128 a maximum of
      // 128.
      for (int axis = 0; axis < 3; ++axis) {
        fog.bounds[0][axis] = -SidePlane(i, sides, firstSide + 2 * axis).dist;
        fog.bounds[1][axis] = SidePlane(i, sides, firstSide + 2 * axis + 1).dist;
      }
      // Compared unsigned: -1, and any side past the lump, is no visible side.
      if (std::uint32_t(visibleSide) < std::uint32_t(numSides)) {
        // visibleSide counts from the brush's first side, so being below numSides is not enough:
        // with 12 sides, first side 6 and visible side 6 name side 12, one past the end.
        if (std::int64_t(firstSide) + visibleSide >= numSides) {
          Bsp::Fail("LoadMap: fog %d has visible side %d past the %d brush sides", i, visibleSide,
                    numSides);
        }
        const plane_t& plane = SidePlane(i, sides, std::int64_t(firstSide) + visibleSide);
        fog.hasSurface = true;
        // Normal and distance are both negated, which keeps the same plane but turns it to face
        // the other way.
        for (int k = 0; k < 3; ++k) fog.surface[k] = -plane.normal[k];
        fog.surface[3] = -plane.dist;
      }
    }
    loaderLog.Debug("%i fog volumes loaded", world.numFogs);
  }

  // The lump is a header of two ints, then one row of clusterBytes for each cluster, in which bit
  // c says that cluster c is visible. Without a lump only novis is made, and vis and visClusters
  // stay unset. It must run after the leaves, whose highest cluster it compares with the header.
  void LoadVisibility(const std::uint8_t* externalVis) {
    loaderLog.Debug("...loading visibility");
    const Bsp::LumpView lump = file.Lump(Bsp::LUMP_VISIBILITY);
    if (lump.length == 0) {
      world.novis = NoVis(world.numClusters);
      return;
    }
    if (lump.length < Bsp::kVisHeaderSize) {
      Bsp::Fail("LoadMap: the visibility lump of %s is shorter than its header", world.name);
    }
    const std::int32_t numClusters = Bsp::ReadInt(lump.data);
    // A row needs a bit for each cluster, rounded up to bytes, and may be wider: 9 clusters need
    // (9 + 7) / 8 = 2 bytes, so 2 or more are accepted.
    const std::int32_t clusterBytes = Bsp::ReadInt(lump.data + 4);
    // The header is checked before anything is sized by it.
    if (numClusters < 0 || clusterBytes < (std::int64_t(numClusters) + 7) / 8 ||
        Bsp::kVisHeaderSize + std::int64_t(numClusters) * clusterBytes > lump.length) {
      Bsp::Fail("LoadMap: the visibility of %s claims %d clusters of %d bytes in %d bytes",
                world.name, numClusters, clusterBytes, lump.length);
    }
    // A leaf's cluster picks its row, so a cluster beyond the header's count would be looked up
    // past the end of the rows.
    if (world.numClusters > numClusters) {
      Bsp::Fail("LoadMap: %s has leaves in %d clusters, its visibility only %d", world.name,
                world.numClusters, numClusters);
    }
    world.numClusters = numClusters;
    world.clusterBytes = clusterBytes;
    world.novis = NoVis(std::max(numClusters, clusterBytes));
    const std::int64_t rows = std::int64_t(numClusters) * clusterBytes;
    // Rows handed over are copied too: the collision model frees its rows when the server
    // changes maps, before the renderer restarts.
    auto* copy = HunkArray<std::uint8_t>(rows);
    // externalVis has to start at the first row, without a header, and hold numClusters *
    // clusterBytes bytes by the lump's header; its own length can't be checked here.
    std::memcpy(copy, externalVis != nullptr ? externalVis : lump.data + Bsp::kVisHeaderSize, rows);
    world.vis = copy;
    // The merge writes to a copy and reads from vis. Done in place, a row could take in rows that
    // were already widened, and visibility would spread further than one step.
    world.visClusters = HunkArray<std::uint8_t>(rows);
    std::memcpy(world.visClusters, world.vis, rows);
    MergeVisibleRows();
  }

  // A row with each bit set, so that each cluster counts as visible. The size is rounded up to a
  // multiple of 64 and is at least 64: 0 bytes give 64, 65 give 128.
  static std::uint8_t* NoVis(int bytes) {
    const int size = std::max(64, (bytes + 63) & ~63);
    auto* row = HunkArray<std::uint8_t>(size);
    std::memset(row, 0xff, size);
    return row;
  }

  // Row r of visClusters gains every row of vis that row r of vis names; bits past numClusters
  // name no cluster.
  void MergeVisibleRows() {
    const int bytes = world.clusterBytes;
    for (int r = 0; r < world.numClusters; ++r) {
      const std::uint8_t* row = world.vis + std::int64_t(r) * bytes;
      std::uint8_t* merged = world.visClusters + std::int64_t(r) * bytes;
      for (int c = 0; c < world.numClusters; ++c) {
        // Bit c lies in byte c / 8, lowest bit first: cluster 10 is bit 2 of byte 1.
        if (!(row[c >> 3] & (1 << (c & 7)))) continue;
        const std::uint8_t* other = world.vis + std::int64_t(c) * bytes;
        int k = 0;
        // ORs four bytes at a time and leaves the rest to the loop below: 10 bytes are two words
        // and two single bytes. The words go through memcpy because a row need not start on a
        // multiple of 4, and byte order doesn't matter to an OR.
        for (; k + 4 <= bytes; k += 4) {
          std::uint32_t a, b;
          std::memcpy(&a, merged + k, 4);
          std::memcpy(&b, other + k, 4);
          a |= b;
          std::memcpy(merged + k, &a, 4);
        }
        for (; k < bytes; ++k) merged[k] |= other[k];
      }
    }
  }

  // Goes over the surfaces and the nodes, so both must be loaded. With -1 in place of zero, an
  // untouched entry can't be taken for one marked at count 0.
  void ResetMarkers() {
    for (int i = 0; i < world.numSurfaces; ++i) world.surfaces[i].viewCount = -1;
    for (int i = 0; i < world.numNodes; ++i) {
      for (int32_t& count : world.nodes[i].visCounts) count = -1;
      world.nodes[i].lightCount = -1;
    }
  }
};

// Outlives the clock so that R_WorldLoadStepTimes can hand it out. The next load clears it, and a
// refused load leaves the laps up to the step before the one that failed.
std::vector<WorldLoadStep> stepTimes;

// Times the steps of one load, one lap a step.
class StepClock {
 public:
  StepClock() { stepTimes.clear(); }
  // Keeps the pointer to the step's name, not its text, so callers pass string literals. The time
  // is read before the list and the log are written, so their cost falls into the next lap.
  void Lap(const char* step) {
    const auto now = std::chrono::steady_clock::now();
    const double msec = std::chrono::duration<double, std::milli>(now - last_).count();
    stepTimes.push_back({step, msec});
    loaderLog.Debug("%s took %.2f ms", step, msec);
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

const std::vector<WorldLoadStep>& R_WorldLoadStepTimes() { return stepTimes; }

void R_LoadWorldFromBytes(world_t& world, std::string_view name, std::string_view bsp,
                          std::string_view entityText, const WorldLoadSettings& settings,
                          const std::uint8_t* externalVis) {
  // Kept outside the world, which is reset on the next line, so the numbers go on rising from load
  // to load. A refused load uses one up too.
  static std::uint32_t loads = 0;
  world = {};
  world.loadNumber = ++loads;
  const std::string path(name.substr(0, kMaxWorldName - 1));
  std::snprintf(world.name, sizeof(world.name), "%s", path.c_str());
  // "maps/x.bsp" gives "x". Without a slash rfind returns npos, and npos + 1 is 0, so the whole
  // name is kept; without a dot, substr up to npos likewise keeps everything.
  std::string base = path.substr(path.rfind('/') + 1);
  base = base.substr(0, base.rfind('.'));
  std::snprintf(world.baseName, sizeof(world.baseName), "%s", base.c_str());
  // Both ends of the hunk are counted, so dataSize is right whichever end the steps allocate from.
  const int hunkBefore = Hunk_State().low.permanent + Hunk_State().high.permanent;

  const Bsp::BspFile file(std::string(name), name,
                          reinterpret_cast<const std::uint8_t*>(bsp.data()), bsp.size(),
                          "RE_LoadWorldMap");
  // The lengths of five lumps, as a cheap mark of which map this is. Two maps that differ only in
  // contents or in other lumps get the same text.
  std::snprintf(world.bspHeader, sizeof(world.bspHeader), "%i %i %i %i %i",
                file.Lump(Bsp::LUMP_PLANES).length, file.Lump(Bsp::LUMP_NODES).length,
                file.Lump(Bsp::LUMP_LEAFS).length, file.Lump(Bsp::LUMP_BRUSHES).length,
                file.Lump(Bsp::LUMP_SURFACES).length);
  StepClock clock;
  const Bsp::LumpView entities = file.Lump(Bsp::LUMP_ENTITIES);
  R_LoadEntities(world,
                 std::string_view(reinterpret_cast<const char*>(entities.data), entities.length),
                 entityText, settings);
  clock.Lap("entities");

  Loader loader{world, file};
  loader.LoadShaders();
  clock.Lap("shaders");
  const Bsp::LumpView lightmaps = file.Lump(Bsp::LUMP_LIGHTMAPS);
  R_LoadLightmaps(world,
                  std::string_view(reinterpret_cast<const char*>(lightmaps.data), lightmaps.length),
                  settings);
  clock.Lap("lightmaps");
  loader.LoadPlanes();
  clock.Lap("planes");
  // The fogs are loaded later, so their number is taken from the lump here. It is the file's own
  // count, one less than numFogs will be.
  R_LoadSurfaces(world, file, settings, loader.Count(Bsp::LUMP_FOGS, Bsp::kFogSize));
  clock.Lap("surfaces");
  loader.LoadMarkSurfaces();
  clock.Lap("mark surfaces");
  loader.LoadNodesAndLeaves();
  clock.Lap("nodes and leaves");
  loader.LoadSubmodels();
  clock.Lap("submodels");
  loader.LoadFogs(settings);
  clock.Lap("fogs");
  loader.LoadVisibility(externalVis);
  clock.Lap("visibility");
  const Bsp::LumpView grid = file.Lump(Bsp::LUMP_LIGHTGRID);
  R_LoadLightGrid(world, std::string_view(reinterpret_cast<const char*>(grid.data), grid.length),
                  settings);
  clock.Lap("light grid");
  loader.ResetMarkers();
  world.dataSize = Hunk_State().low.permanent + Hunk_State().high.permanent - hunkBefore;
}
