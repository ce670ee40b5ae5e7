/*
 * Allocates the one or two frame records and switches between them. R_InitFrameData must run
 * before anything uses R_CurrentFrameData, and whether a second record exists then decides if
 * R_InitNextFrame alternates or stays on record 0.
 */
#include "engine/renderer/commands/FrameData.h"

#include <memory>

#include "engine/core/Hunk.h"
#include "engine/renderer/settings/LegacyCvars.h"

BackEndFrameData* backEndData[2];
DebugDrawRecording debugDrawRecords[2];

namespace {

// Outside the hunk: 524288 records would take a large share of it, and the storage is kept
// across restarts.
std::unique_ptr<interaction_t[]> interactionRings[2];

interaction_t* InteractionRing(int record) {
  if (interactionRings[record] == nullptr) {
    // The elements are left uninitialised, which spares clearing a very large array.
    interactionRings[record] = std::make_unique_for_overwrite<interaction_t[]>(kMaxInteractions);
  }
  return interactionRings[record].get();
}

BackEndFrameData* AllocateFrameData(int record) {
  auto* data = static_cast<BackEndFrameData*>(Hunk_Alloc(int(sizeof(BackEndFrameData))));
  data->entities =
      static_cast<frameEntity_t*>(Hunk_Alloc(kMaxRefEntities * int(sizeof(frameEntity_t))));
  data->lights = static_cast<trRefLight_t*>(Hunk_Alloc(kMaxRefLights * int(sizeof(trRefLight_t))));
  data->drawSurfs = static_cast<drawSurf_t*>(Hunk_Alloc(kMaxDrawSurfs * int(sizeof(drawSurf_t))));
  data->interactions = InteractionRing(record);
  // The cvar sizes this array here, at allocation time.
  data->polys = static_cast<srfPoly_t*>(Hunk_Alloc(r_maxpolys->integer * int(sizeof(srfPoly_t))));
  data->polyVerts =
      static_cast<polyVert_t*>(Hunk_Alloc(r_maxpolyverts->integer * int(sizeof(polyVert_t))));
  data->polyIndexes =
      static_cast<int32_t*>(Hunk_Alloc(r_maxpolyverts->integer * int(sizeof(int32_t))));
  return data;
}

}  // namespace

void R_InitFrameData() {
  backEndData[0] = AllocateFrameData(0);
  // The null pointer, not r_smp, is what R_InitNextFrame tests later, so changing the cvar has no
  // effect until the records are allocated again.
  backEndData[1] = r_smp->integer != 0 ? AllocateFrameData(1) : nullptr;
}

void R_InitNextFrame() {
  // With two records the parity goes 0, 1, 0, 1. The visibility test count of the new record is
  // left alone, because RE_EndFrame still has to collect its results.
  rendererGlobals.smpFrame = backEndData[1] != nullptr ? 1 - rendererGlobals.smpFrame : 0;
  R_CurrentFrameData().commands.used = 0;
  R_CurrentDebugDraw().batches.clear();
  R_CurrentDebugDraw().vertexes.clear();
  rendererGlobals.scene = {};
}
