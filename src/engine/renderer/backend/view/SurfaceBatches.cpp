/*
 * Walks a range of the view's sorted draw surfaces and feeds them to the tessellator. A new batch
 * starts when the shader, fog or lightmap changes, or when the entity changes and the shader
 * cannot merge the two. RB_RenderDrawSurfaces compares each surface that passes the filter with
 * the Batch record of the running batch. The old batch is closed before SwitchEntity changes the
 * model-view matrix and depth range. The full depth range is expected on entry, since Batch starts
 * with depthHacked false.
 */
#include "engine/renderer/backend/view/SurfaceBatches.h"

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr double kDepthHackFar = 0.3;

bool IsDepthHacked(const frameEntity_t* entity) {
  return !IsWorldEntity(entity) && (entity->e.renderFlags & RF_DEPTHHACK) != 0;
}

int FilterBitOf(const drawSurf_t& surface) {
  // Each surface gets exactly one bit, so a caller can split a sort range over several calls
  // without drawing a surface twice.
  if (IsWorldEntity(surface.entity)) return kWorldSurfaces;
  return IsDepthHacked(surface.entity) ? kDepthHackSurfaces : kEntitySurfaces;
}

// Whether the surfaces of both are drawn with the same model-view matrix and depth range: only
// then may an entity-mergeable shader keep one batch for both.
bool SameDrawingSpace(const frameEntity_t* a, const frameEntity_t* b) {
  auto inWorldSpace = [](const frameEntity_t* entity) {
    // RB_RotateForEntity gives every entity that is not a model the world orientation; this test
    // has to change together with it.
    return IsWorldEntity(entity) || entity->e.reType != RT_MODEL;
  };
  return inWorldSpace(a) && inWorldSpace(b) && IsDepthHacked(a) == IsDepthHacked(b);
}

// What the running batch was begun with.
struct Batch {
  const frameEntity_t* entity = nullptr;
  shader_t* shader = nullptr;
  int fogNum = -1;
  int lightmapNum = -1;
  bool depthHacked = false;
  // A null entity stands for the world, so null cannot also mean that no entity was set up yet.
  // Without the flag a leading world surface would skip SwitchEntity.
  bool entityKnown = false;
};

void SwitchEntity(Batch& batch, const frameEntity_t* entity) {
  batch.entity = entity;
  batch.entityKnown = true;
  backEnd.currentEntity = entity != nullptr ? entity : &rendererGlobals.worldEntity;
  if (IsWorldEntity(entity)) {
    RB_UseWorldOrientation();
  } else {
    RB_RotateForEntity(*entity, backEnd.orientation);
  }
  GL_LoadModelViewMatrix(backEnd.orientation.modelViewMatrix);
  // Weapons in the view stay in front of the world.
  bool hacked = IsDepthHacked(entity);
  if (hacked != batch.depthHacked) {
    glDepthRange(0, hacked ? kDepthHackFar : 1);
    batch.depthHacked = hacked;
  }
}

}  // namespace

int RB_LightmapOf(const drawSurf_t& surface) {
  const uint64_t mask = (uint64_t(1) << kSortLightmapBits) - 1;
  // The key holds the number plus one: a field of 0 gives -1, a field of 5 gives lightmap 4.
  return int((surface.sortKey >> kSortLightmapShift) & mask) - 1;
}

void RB_RenderDrawSurfaces(int firstSort, int lastSort, int filter) {
  GL_LogComment("--- RB_RenderDrawSurfaces ---\n");
  const viewParameters_t& view = backEnd.viewParms;
  const int first = view.sortStart[firstSort];
  const int end = view.sortStart[lastSort + 1];
  backEnd.currentEntity = nullptr;
  Batch batch;
  bool begun = false;
  for (int i = first; i < end; ++i) {
    const drawSurf_t& surface = view.drawSurfs[i];
    if (surface.surface == nullptr || (FilterBitOf(surface) & filter) == 0) continue;
    const frameEntity_t* entity = IsWorldEntity(surface.entity) ? nullptr : surface.entity;
    shader_t* shader = surface.shader;
    const int lightmapNum = RB_LightmapOf(surface);
    const bool sameBatch = begun && shader == batch.shader && surface.fogIndex == batch.fogNum &&
                           lightmapNum == batch.lightmapNum;
    const bool merges = shader->entityMergable && SameDrawingSpace(entity, batch.entity);
    if (!sameBatch || (entity != batch.entity && !merges)) {
      Tess_End();
      Tess_Begin(Tess_StageIteratorColor, shader, nullptr, false, lightmapNum, surface.fogIndex,
                 surface.worldSurface);
      begun = true;
      batch.shader = shader;
      batch.fogNum = surface.fogIndex;
      batch.lightmapNum = lightmapNum;
    }
    // A merged entity joins the running batch but still becomes backEnd.currentEntity; the matrix
    // loaded for it is the same world matrix.
    if (!batch.entityKnown || entity != batch.entity) SwitchEntity(batch, entity);
    Tess_Surface(surface.surface);
  }
  Tess_End();
  GL_LoadModelViewMatrix(view.worldOrientation.modelViewMatrix);
  if (batch.depthHacked) glDepthRange(0, 1);
  GL_CheckErrors(__FILE__, __LINE__);
}
