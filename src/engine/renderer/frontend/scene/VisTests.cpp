/*
 * Hands out visibility test slots and copies tests into the current frame's array. A slot outlives
 * the frame: it keeps the last result and the last placement, while the frame record carries one
 * use of it. Adding a test reads the slot's result and then updates its placement.
 */
#include "engine/renderer/frontend/scene/VisTests.h"

#include "engine/core/Log.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

visTestSlot_t* SlotOf(qhandle_t handle) {
  // Checks the range only; whether the slot is registered is left to the caller.
  if (handle < 1 || handle > kMaxVisTests) return nullptr;
  return &rendererGlobals.visTestSlots[std::size_t(handle - 1)];
}

}  // namespace

void R_InitVisTests() {
  rendererGlobals.visTestSlots = {};
  rendererGlobals.numVisTestSlots = 0;
}

qhandle_t RE_RegisterVisTest() {
  if (rendererGlobals.numVisTestSlots >= kMaxVisTests) {
    Log::Warn("RE_RegisterVisTest - MAX_VISTESTS hit");
    return 0;
  }
  for (int i = 0; i < kMaxVisTests; ++i) {
    visTestSlot_t& slot = rendererGlobals.visTestSlots[std::size_t(i)];
    if (slot.registered) continue;
    // Resetting the slot keeps a reused handle from returning its previous owner's result. The
    // lowest free slot wins: with slots 0 and 2 taken, the new handle is 2.
    slot = {};
    slot.registered = true;
    ++rendererGlobals.numVisTestSlots;
    return i + 1;
  }
  return 0;
}

void RE_AddVisTestToScene(qhandle_t handle, const vec3_t position, float depthOffset,
                          float halfExtent) {
  SceneCounters& scene = rendererGlobals.scene;
  if (scene.numVisTests >= kMaxVisTests) {
    Log::Warn("RE_AddVisTestToScene - MAX_VISTESTS hit");
    return;
  }
  visTestSlot_t* slot = SlotOf(handle);
  if (slot == nullptr) return;
  BackEndFrameData& frame = R_CurrentFrameData();
  visTest_t& test = frame.visTests[scene.numVisTests];
  test.handle = handle;
  VectorCopy(position, test.position);
  test.depthOffset = depthOffset;
  test.halfExtent = halfExtent;
  test.result = slot->lastResult;
  // Compared before the slot is overwritten below; afterwards the placements would always match.
  test.changed = !R_SameVisTest(*slot, position, depthOffset, halfExtent);
  VectorCopy(position, slot->position);
  slot->depthOffset = depthOffset;
  slot->halfExtent = halfExtent;
  frame.numVisTests = ++scene.numVisTests;
}

float RE_GetVisTestResult(qhandle_t handle) {
  const visTestSlot_t* slot = SlotOf(handle);
  return slot != nullptr ? slot->lastResult : 0;
}

void RE_ReleaseVisTest(qhandle_t handle) {
  visTestSlot_t* slot = SlotOf(handle);
  // A second release of the same handle stops here, so the count of used slots is lowered once.
  if (slot == nullptr || !slot->registered) return;
  slot->registered = false;
  --rendererGlobals.numVisTestSlots;
}
