/*
 * Holds the one loaded map together with the memory behind it. CM_Alloc records each block in a
 * single list, so nothing is freed on its own; CM_ClearMap releases the whole list and then resets
 * cm, whose pointers would otherwise dangle.
 */
#include "engine/server/cm/CollisionMap.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/System.h"
#include "engine/server/cm/CollisionModel.h"

clipMap_t cm;

namespace CM {
std::string loadedMapName;
}  // namespace CM
CM_TraceCounters cm_traceCounters;

namespace {

// Every block of the loaded map, freed in one step.
std::vector<void*>& AllocatedBlocks() {
  static std::vector<void*> blocks;
  return blocks;
}

}  // namespace

void* CM_Alloc(std::size_t size) {
  void* block = std::calloc(1, size);
  if (!block) {
    // calloc may answer a size of zero with null, which counts here as an empty array, not a
    // failure.
    if (size != 0) Sys::Error("CM_Alloc: Out of memory");
    return nullptr;
  }
  AllocatedBlocks().push_back(block);
  return block;
}

void* CM_AllocRecords(std::int64_t count, std::size_t recordSize) {
  // Dividing keeps count * recordSize from wrapping round to a small size that calloc would grant.
  if (count < 0 || static_cast<std::uint64_t>(count) > SIZE_MAX / recordSize) {
    Sys::Error("CM_Alloc: Out of memory");
  }
  return CM_Alloc(static_cast<std::size_t>(count) * recordSize);
}

void CM_FreeAll() {
  for (void* block : AllocatedBlocks()) std::free(block);
  AllocatedBlocks().clear();
}

void CM_ClearMap() {
  CM_FreeAll();
  cm = clipMap_t{};
  CM::loadedMapName.clear();
}

const std::string& CM_LoadedMapName() { return CM::loadedMapName; }
