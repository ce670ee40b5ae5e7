// Portal views with the material system: the portals come from the GPU's culling of the frame
// before instead of the view's sorted draw surfaces. The main view waits for the results of the
// area it reads, sorts each view's visible portals by distance and numbers the sub-views depth
// first, at most 9 a frame and 10 a view; each view then renders the portals recorded for it.
//
// Main thread. Without r_smp the front end waits on and sets the fences of the areas it reads;
// with r_smp it holds no GL context: the back end waits and copies each area's results for the
// frame record whose list it executes, and the front end reads that copy.
#pragma once

#include <cstdint>

constexpr uint32_t kGpuPortalViews = 10;
constexpr uint32_t kMaxGpuPortalSubViews = 9;
constexpr uint32_t kMaxGpuPortalsPerView = 10;

struct drawSurf_t;
struct viewParameters_t;

// A view of the walk: the portal that opened it and the sub-views it opens in turn.
struct GpuPortalView {
  uint32_t count;
  const drawSurf_t* portal;
  uint32_t subViews[kMaxGpuPortalsPerView];
};

// Whether the material system chooses this frame's portal views.
bool R_UsingGpuPortals();

// Walks view viewID of the culling results in records (one frame's, [view][portal]), recording
// into view newID of table the sub-views it opens; previous is the walk of the frame before,
// whose views the results were culled with. 0 when a limit stopped the walk, else 1.
int R_WalkGpuPortals(uint32_t viewID, uint32_t newID, const void* records,
                     const GpuPortalView (&previous)[kGpuPortalViews],
                     GpuPortalView (&table)[kGpuPortalViews], uint32_t& viewCounter);

// The main view's walk over the results of the area it reads, then every view's portal views.
void R_AddGpuPortalViews(const viewParameters_t& view);
// Forgets the walks and their fences: the world's materials are made or go.
void R_ResetGpuPortals();

// Back-end thread, with r_smp: before a culling pass, the results of the pass before (area)
// for the front end that next fills frame record; after it, the fence of the area it wrote.
void RB_CopyGpuPortalResults(int record, uint32_t area);
void RB_FenceGpuPortalResults(uint32_t area);
