/*
 * Turns the portal distances written by GPU culling into a tree of views and renders it. At the
 * main view the new results are walked along last frame's table to fill this frame's; then each
 * view takes its children from the table and hands their portals to R_TryPortalView, with
 * renderingView naming the entry a nested call works for. Without r_smp the results are read in
 * place from alternating areas behind fences. With it the back end fences and copies them, and the
 * front end walks the copy.
 */
#include "engine/renderer/frontend/views/GpuPortals.h"

#include <algorithm>
#include <vector>

#include "engine/core/System.h"
#include "engine/renderer/frontend/views/PortalViews.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/MaterialViews.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr uint32_t kAreas = 2;
constexpr GLuint64 kFenceWaitNanoseconds = 1'000'000'000;

// A portal's record as the culling pass writes it.
struct PortalRecord {
  float sphere[4];
  uint32_t drawSurfID;
  float distance;  // -1: culled
  float padding[2];
};
// The records are read straight from the GPU's buffer, so the size and field order must match what
// the culling pass writes.
static_assert(sizeof(PortalRecord) == 32);

struct Walk {
  GLsync fences[kAreas] = {};
  uint32_t area = 0;
  // This frame's walk and the one before.
  GpuPortalView tables[2][kGpuPortalViews] = {};
  uint32_t current = 0;
  // The view of the walk being rendered.
  uint32_t renderingView = 0;
  // Each view's visible portals by distance, kept for their storage.
  std::vector<PortalRecord> sorted[kGpuPortalViews];
  // With r_smp, per frame record: the results the back end copied, empty until then.
  std::vector<PortalRecord> copies[2];
};
Walk walk;

// An area holds one record per portal surface for each possible view, view after view.
std::size_t AreaRecords() { return std::size_t(kGpuPortalViews) * gpuPortalSurfaces.count; }

// Waits for the culling that wrote the area before reading it again.
void WaitForArea(uint32_t area) {
  GLsync& fence = walk.fences[area];
  if (fence == nullptr) return;
  // The flush makes sure the fence itself reaches the GPU; an unflushed one could keep this
  // waiting until the time runs out.
  const GLenum result = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNanoseconds);
  // Deleted and cleared before the result is checked, so a drop leaves no stale fence behind.
  glDeleteSync(fence);
  fence = nullptr;
  if (result == GL_TIMEOUT_EXPIRED || result == GL_WAIT_FAILED) {
    Sys::Drop("Failed buffer %s area %u sync", "portalSurfaces", area);
  }
}

// The results the main view walks: the area's, or with r_smp the copy of the frame record the
// front end fills; null when there are none yet.
const PortalRecord* AreaToWalk() {
  if (glConfig.smpActive) {
    const std::vector<PortalRecord>& copy = walk.copies[rendererGlobals.smpFrame];
    // A copy of another size is empty or was made for a different number of portals, and is not
    // walked.
    return copy.size() == AreaRecords() ? copy.data() : nullptr;
  }
  WaitForArea(walk.area);
  return static_cast<const PortalRecord*>(gpuPortalSurfaces.records) + walk.area * AreaRecords();
}

}  // namespace

bool R_UsingGpuPortals() {
  return glConfigExt.usingMaterialSystem && gpuPortalSurfaces.count > 0;
}

// viewID is the view's number in the previous table, which the records follow; newID is its number
// in the table being built. Each visible portal gets a new view, and its children are found by
// looking for the same portal surface among the previous view's children. A portal not seen there
// gets its own view now and children in a later frame at the earliest. Returns 0 once a view's
// list is full, which ends the whole walk, else 1.
int R_WalkGpuPortals(uint32_t viewID, uint32_t newID, const void* records,
                     const GpuPortalView (&previous)[kGpuPortalViews],
                     GpuPortalView (&table)[kGpuPortalViews], uint32_t& viewCounter) {
  GpuPortalView& view = table[newID];
  view.count = 0;
  const uint32_t count = gpuPortalSurfaces.count;
  const auto* first = static_cast<const PortalRecord*>(records) + std::size_t(viewID) * count;
  // The seen portals (a culled one's distance is -1), nearest first; what the GPU wrote is
  // checked before it is used.
  std::vector<PortalRecord>& sorted = walk.sorted[newID];
  // Each newID is used once in a walk, so a nested call fills another list and leaves the one its
  // caller is looping over alone.
  sorted.clear();
  for (const PortalRecord* record = first; record != first + count; ++record) {
    // The ID indexes the portal surfaces below, so one out of range is dropped here. A NaN
    // distance fails the comparison too.
    if (record->distance >= 0 && record->drawSurfID < count) sorted.push_back(*record);
  }
  std::ranges::sort(sorted, {}, &PortalRecord::distance);
  for (const PortalRecord& record : sorted) {
    drawSurf_t* surface = &gpuPortalSurfaces.surfaces[record.drawSurfID];
    PortalRect rect;
    const PortalOnScreen onScreen = R_PortalScreenRect(surface, rect);
    rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
    if (onScreen != PortalOnScreen::Render || viewCounter >= kMaxGpuPortalSubViews) continue;
    // Counted up before use: sub-views start at 1, and 0 stays the main view.
    const uint32_t subView = ++viewCounter;
    table[subView] = {0, surface, {}};
    view.subViews[view.count++] = subView;
    if (view.count == kMaxGpuPortalsPerView) return 0;
    const GpuPortalView& before = previous[viewID];
    for (uint32_t k = 0; k < before.count; ++k) {
      const uint32_t w = before.subViews[k];
      if (w >= kGpuPortalViews || previous[w].portal != surface) continue;
      if (R_WalkGpuPortals(w, subView, records, previous, table, viewCounter) == 0) return 0;
    }
  }
  return 1;
}

void R_AddGpuPortalViews(const viewParameters_t& view) {
  if (view.recursionDepth == 0) {
    // While r_lockpvs is set the tables stay as they are, and the same tree of views is rendered
    // again.
    if (r_lockpvs->integer == 0) {
      // Bound before current flips, so it still names the table of the last walk.
      const GpuPortalView(&previous)[kGpuPortalViews] = walk.tables[walk.current];
      walk.current = 1 - walk.current;
      GpuPortalView(&table)[kGpuPortalViews] = walk.tables[walk.current];
      std::fill(std::begin(table), std::end(table), GpuPortalView{});
      uint32_t viewCounter = 0;
      if (const PortalRecord* area = AreaToWalk()) {
        R_WalkGpuPortals(0, 0, area, previous, table, viewCounter);
      }
      if (!glConfig.smpActive) {
        // Fences the area just walked, then moves to the other one; this area is waited for when
        // its turn comes round again.
        walk.fences[walk.area] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        walk.area = (walk.area + 1) % kAreas;
      }
    }
    walk.renderingView = 0;
  }
  // Kept in a local because renderingView changes for each child and is put back after it, so the
  // caller finds its own number again.
  const uint32_t self = walk.renderingView;
  const GpuPortalView(&table)[kGpuPortalViews] = walk.tables[walk.current];
  if (self >= kGpuPortalViews) return;
  for (uint32_t k = 0; k < table[self].count; ++k) {
    walk.renderingView = table[self].subViews[k];
    if (walk.renderingView < kGpuPortalViews) {
      R_TryPortalView(const_cast<drawSurf_t*>(table[walk.renderingView].portal));
    }
    walk.renderingView = self;
  }
}

// Brings the walk back to its initial state. The emptied tables give no children to match, so the
// next walk starts from the main view's portals alone.
void R_ResetGpuPortals() {
  for (GLsync& fence : walk.fences) {
    if (fence != nullptr) glDeleteSync(fence);
  }
  for (std::vector<PortalRecord>& sorted : walk.sorted) sorted.clear();
  for (std::vector<PortalRecord>& copy : walk.copies) copy.clear();
  walk.area = 0;
  walk.current = 0;
  walk.renderingView = 0;
  for (auto& table : walk.tables) std::fill(std::begin(table), std::end(table), GpuPortalView{});
  walk.fences[0] = walk.fences[1] = nullptr;
}

void RB_CopyGpuPortalResults(int record, uint32_t area) {
  // No fence means no new results for this area. Waiting clears the fence, so one fenced result is
  // copied once.
  if (!glConfig.smpActive || gpuPortalSurfaces.count == 0 || walk.fences[area] == nullptr) return;
  WaitForArea(area);
  const auto* first =
      static_cast<const PortalRecord*>(gpuPortalSurfaces.records) + area * AreaRecords();
  walk.copies[record].assign(first, first + AreaRecords());
}

void RB_FenceGpuPortalResults(uint32_t area) {
  if (!glConfig.smpActive || gpuPortalSurfaces.count == 0) return;
  // A fence nobody waited for is replaced, and must be deleted first or it would leak.
  if (walk.fences[area] != nullptr) glDeleteSync(walk.fences[area]);
  walk.fences[area] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}
