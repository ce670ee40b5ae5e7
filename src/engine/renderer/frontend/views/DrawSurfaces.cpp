/*
 * Appends draw surfaces to the frame's array, each with a packed 64-bit key, and later reorders a
 * view's range by that key. A surface can bring a depth and a fog companion, appended after it and
 * linked by pointer; sorting moves the records, so the links are rewritten through a table of new
 * positions. The current entity must be set before a surface is added, because it is stored in the
 * record and numbered in the key.
 */
#include "engine/renderer/frontend/views/DrawSurfaces.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr uint64_t Mask(int bits) { return (uint64_t(1) << bits) - 1; }

// The frame whose overflow was reported last.
int warnedFrame = -1;

// Sorted in place of the surfaces themselves, so each surface is copied just twice, out and back,
// however often the sort swaps.
struct SortEntry {
  uint64_t key;
  uint32_t position;
};
// Scratch space of the sort, as large as a frame's draw surfaces: nothing is allocated per view.
std::array<SortEntry, kMaxDrawSurfs> sortEntries;
std::array<drawSurf_t, kMaxDrawSurfs> sortedSurfaces;
std::array<uint32_t, kMaxDrawSurfs> newPositions;

// The world gives 0 and entities[0] gives 1, which keeps the first entity apart from the world in
// the key.
int EntityNumPlusOne() {
  const frameEntity_t* entity = rendererGlobals.currentEntity;
  if (IsWorldEntity(entity)) return 0;
  return int(entity - rendererGlobals.refdef.entities) + 1;
}

// Takes the next draw surface of the frame, or warns once a frame that there is none.
drawSurf_t* NextDrawSurf(int& index) {
  renderRefdef_t& refdef = rendererGlobals.refdef;
  if (refdef.numDrawSurfs >= kMaxDrawSurfs) {
    if (warnedFrame != rendererGlobals.frameCount) {
      warnedFrame = rendererGlobals.frameCount;
      Log::Warn("R_AddDrawSurf: the frame's %d draw surfaces are used up", kMaxDrawSurfs);
    }
    return nullptr;
  }
  index = refdef.numDrawSurfs++;
  return &refdef.drawSurfs[index];
}

drawSurf_t* AddOne(int32_t* surface, shader_t* shader, int lightmapNum, int fogNum,
                   bool worldSurface, int portalNum, int& index) {
  drawSurf_t* drawSurf = NextDrawSurf(index);
  if (drawSurf == nullptr) return nullptr;
  *drawSurf = {};
  drawSurf->entity = rendererGlobals.currentEntity;
  drawSurf->surface = surface;
  drawSurf->shader = shader;
  drawSurf->worldSurface = worldSurface;
  drawSurf->fogIndex = fogNum;
  drawSurf->portalIndex = portalNum;
  drawSurf->sortKey = R_DrawSurfSortKey(index, *shader, EntityNumPlusOne(), lightmapNum, fogNum);
  return drawSurf;
}

// A companion has its own shader and thus its own place in the order, usually away from the
// surface it belongs to. It carries no portal, and lightmap 0 whatever the surface has.
drawSurf_t* AddCompanion(int32_t* surface, shader_t* shader, int fogNum, bool worldSurface) {
  int index;
  drawSurf_t* companion = AddOne(surface, shader, 0, fogNum, worldSurface, -1, index);
  if (companion != nullptr) companion->companion = true;
  return companion;
}

// Maps a link to where its target went. Links outside the range being sorted, null included, come
// back unchanged.
drawSurf_t* Relinked(drawSurf_t* link, drawSurf_t* surfaces, int count) {
  if (link < surfaces || link >= surfaces + count) return link;
  return surfaces + newPositions[std::size_t(link - surfaces)];
}

void AddOnce(std::vector<shader_t*>& shaders, shader_t* shader) {
  if (std::ranges::find(shaders, shader) == shaders.end()) shaders.push_back(shader);
}

// What the material system cannot draw from its buffers it keeps aside.
void Collect(const drawSurf_t& drawSurf) {
  MaterialCollection& collection = materialCollection;
  shader_t* shader = drawSurf.shader;
  // The first match wins: a portal shader that is also a sky counts as a portal.
  if (shader->portalShader) {
    AddOnce(collection.portalShaders, shader);
    collection.portalSurfaces.push_back(drawSurf);
  } else if (shader->skyShader) {
    AddOnce(collection.skyShaders, shader);
  } else if (shader->autoSpriteMode != 0) {
    collection.viewSurfaces.push_back(drawSurf);
  }
}

}  // namespace

uint64_t R_DrawSurfSortKey(int index, const shader_t& shader, int entityNumPlusOne, int lightmapNum,
                           int fogNum) {
  // Reversed, not negated: a negated 0 would sort the frame's first surface before the others.
  uint64_t sortIndex = uint64_t(uint16_t(shader.sort > kSortOpaque ? ~index : index));
  // Each field is cut to its width so that a large value cannot spill into its neighbour. Sorted
  // position 2, no lightmap (-1), the world, fog 1 and index 5 of an opaque shader give
  // 0x0002000000010005. For a shader above kSortOpaque index 5 becomes 65530 and index 6 becomes
  // 65529, so the later one sorts first.
  return (uint64_t(uint16_t(shader.sortedPosition)) << kSortShaderShift) |
         ((uint64_t(lightmapNum + 1) & Mask(kSortLightmapBits)) << kSortLightmapShift) |
         ((uint64_t(entityNumPlusOne) & Mask(kSortEntityBits)) << kSortEntityShift) |
         ((uint64_t(fogNum) & Mask(kSortFogBits)) << kSortFogShift) | sortIndex;
}

int R_AddDrawSurf(int32_t* surface, shader_t* shader, int lightmapNum, int fogNum,
                  bool worldSurface, int portalNum) {
  int index = -1;
  drawSurf_t* drawSurf =
      AddOne(surface, shader, lightmapNum, fogNum, worldSurface, portalNum, index);
  if (drawSurf == nullptr) return -1;
  // Done before the companions are linked, and for the surface alone: companions go through AddOne
  // and are not collected.
  if (materialCollection.collecting) Collect(*drawSurf);
  // The companions are made while collecting too: the material-drawn world keeps its depth pass.
  if (shader->depthPassShader != nullptr) {
    drawSurf->depthCompanion = AddCompanion(surface, shader->depthPassShader, 0, worldSurface);
  }
  // Fog 0 means no fog. The fog companion keeps the fog number, while the depth companion above
  // takes 0.
  if (fogNum >= 1 && !shader->noFog && shader->fogPassShader != nullptr) {
    drawSurf->fogCompanion = AddCompanion(surface, shader->fogPassShader, fogNum, worldSurface);
  }
  return index;
}

void R_SortDrawSurfs(drawSurf_t* surfaces, int count) {
  for (int i = 0; i < count; ++i) {
    sortEntries[std::size_t(i)] = {surfaces[i].sortKey, uint32_t(i)};
  }
  // std::sort is not stable; the index in the key's low bits decides between surfaces that are
  // otherwise equal.
  std::sort(sortEntries.begin(), sortEntries.begin() + count,
            [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
  for (int i = 0; i < count; ++i) {
    uint32_t from = sortEntries[std::size_t(i)].position;
    // The inverse of the sorted order: if old surface 4 lands first, newPositions[4] is 0. The
    // table must be complete before any link is rewritten, since a companion can land after its
    // surface.
    newPositions[from] = uint32_t(i);
    sortedSurfaces[std::size_t(i)] = surfaces[from];
  }
  for (int i = 0; i < count; ++i) {
    drawSurf_t& drawSurf = sortedSurfaces[std::size_t(i)];
    drawSurf.depthCompanion = Relinked(drawSurf.depthCompanion, surfaces, count);
    drawSurf.fogCompanion = Relinked(drawSurf.fogCompanion, surfaces, count);
  }
  std::memcpy(static_cast<void*>(surfaces), sortedSurfaces.data(),
              std::size_t(count) * sizeof(drawSurf_t));
}
