// The loaded collision map `cm`: the BSP tree, clusters and visibility, areas, brushes, submodels,
// entity text and the collision facets of curved and triangle-soup surfaces. One map at a time;
// every array is a CM_Alloc block, all freed together by CM_FreeAll. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/MathPlane.h"

struct cmPatchSurface_t;

// A copy of one 72-byte shader record of the file.
struct dshader_t {
  char shader[64];  // not terminated when the name fills it
  std::int32_t surfaceFlags;
  std::int32_t contentFlags;
};

struct cbrushside_t {
  plane_t* plane;
  int surfaceFlags;
};

struct cNode_t {
  plane_t* plane;
  int children[2];  // a negative child c is leaf -1 - c
};

struct cLeaf_t {
  int cluster;
  int area;
  int* firstLeafBrush;    // into cm.leafbrushes, or a submodel's own array
  int* firstLeafSurface;  // into cm.leafsurfaces, or a submodel's own array
  int numLeafBrushes;
  int numLeafSurfaces;
};

struct cmodel_t {
  vec3_t mins;
  vec3_t maxs;
  cLeaf_t leaf;  // the submodel's brushes and surfaces; unused for the world (model 0)
};

struct cbrush_t {
  int contents;
  vec3_t bounds[2];  // mins, maxs
  int numsides;
  cbrushside_t* sides;
  int checkcount;
};

struct cArea_t {
  int floodnum;
  int floodvalid;
};

struct clipMap_t {
  int numShaders;
  dshader_t* shaders;

  int numBrushSides;  // the file's; 6 more for the box brush follow them
  cbrushside_t* brushsides;

  int numPlanes;  // the file's; 12 more for the box brush follow them
  plane_t* planes;

  int numNodes;
  cNode_t* nodes;

  int numLeafs;  // the file's; room for 2 more zeroed records follows them
  cLeaf_t* leafs;

  int numLeafBrushes;  // the file's; the box brush's entry follows them
  int* leafbrushes;

  int numLeafSurfaces;
  int* leafsurfaces;

  int numSubModels;
  cmodel_t* cmodels;

  int numBrushes;  // the file's; the box brush follows them
  cbrush_t* brushes;

  int numClusters;
  int clusterBytes;
  std::uint8_t* visibility;  // numClusters rows of clusterBytes, or one all-ones row
  bool vised;

  int numEntityChars;
  char* entityString;  // terminated

  int numAreas;
  cArea_t* areas;
  int* areaPortals;  // numAreas x numAreas reference counts, [a][b] at a * numAreas + b

  int numSurfaces;
  cmPatchSurface_t** surfaces;  // null for surfaces without collision

  int floodvalid;
  int checkcount;
  bool perPolyCollision;
};

extern clipMap_t cm;

namespace CM {
// The name the map in cm was loaded under; empty while none is loaded.
extern std::string loadedMapName;
}  // namespace CM

// The counters of the frame loop's trace report, which prints and zeroes them. Only the point
// lookups are counted: the engine itself never traces.
struct CM_TraceCounters {
  int traces;
  int brushTraces;
  int patchTraces;
  int triSoupTraces;
  int points;
};
extern CM_TraceCounters cm_traceCounters;

// A zeroed block recorded for CM_FreeAll. Running out of memory is fatal.
void* CM_Alloc(std::size_t size);
// A zeroed block of count records of recordSize bytes; a negative count or a byte size that does
// not fit is fatal like a failed allocation.
void* CM_AllocRecords(std::int64_t count, std::size_t recordSize);
template <typename T>
T* CM_AllocArray(std::int64_t count) {
  return static_cast<T*>(CM_AllocRecords(count, sizeof(T)));
}
// Frees every block CM_Alloc handed out.
void CM_FreeAll();
// CM_FreeAll, then zeroes cm.
void CM_ClearMap();
