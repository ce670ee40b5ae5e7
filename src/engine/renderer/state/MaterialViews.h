// The views a world scene showed, as the material system's GPU culling needs them: the front end
// records them while it renders the scene's views, the scene's post-processing command carries
// them to the back end, which culls the next frame's surfaces with them.
//
// The front end fills the table of the frame record it fills; the back end reads only the copy in
// the command list it executes, so neither waits for the other.
#pragma once

#include <cstdint>

#include "engine/core/MathPlane.h"
#include "engine/core/MathVector.h"
#include "engine/renderer/state/ViewRecords.h"

constexpr uint32_t kMaterialViews = 10;

struct MaterialView {
  vec3_t origin;
  plane_t frustum[kFrustumPlanes];
};

struct MaterialViewTable {
  uint32_t count;
  MaterialView views[kMaterialViews];
};

// Culls the surfaces of the next frame with a world scene's views; filled during static
// initialisation when the material system is linked in, null otherwise. Back-end thread.
extern void (*RB_MaterialCullingHook)(const MaterialViewTable& views,
                                      const viewParameters_t& mainView);

// The material system's portals, from which the front end chooses portal views: their draw
// surfaces, and the records the culling pass writes for every frame and view ([frame][view]
// [portal], 32 bytes each: sphere, draw surface index, distance or -1 when culled), mapped
// persistently for reading. Set when the world's materials are generated; empty otherwise.
struct GpuPortalSurfaces {
  drawSurf_t* surfaces;
  uint32_t count;
  const void* records;
};
extern GpuPortalSurfaces gpuPortalSurfaces;
