/*
 * Turns the static world into materials once per world and connects the result to the renderer
 * through hooks. Generation walks the whole world as one view, copies the draw surfaces it yields,
 * forms materials from them, lays out the records and commands, and then creates the GL buffers
 * and portal records. A limit exceeded or a failed creation resets the state and leaves the world
 * to the classic path. The global materialSystem carries everything between generation, drawing
 * and shutdown.
 */
#include "engine/renderer/material/MaterialSystem.h"

#include "engine/core/Log.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/frontend/views/GpuPortals.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/material/MaterialBuffers.h"
#include "engine/renderer/material/MaterialCulling.h"
#include "engine/renderer/material/MaterialDrawing.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/PortalSpheres.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/MaterialViews.h"
#include "engine/renderer/state/RendererGlobals.h"

MaterialSystem materialSystem;

namespace {

// r_nocull and r_drawworld on while the whole world is walked, as they were afterwards.
class WholeWorldWalk {
 public:
  // Starts from an empty collection, so nothing gathered for an earlier world is mixed in. The
  // cvar values are saved before they are overridden.
  WholeWorldWalk() : nocull_(r_nocull->integer), drawworld_(r_drawworld->integer) {
    r_nocull->integer = 1;
    r_drawworld->integer = 1;
    materialCollection = {};
    materialCollection.collecting = true;
  }
  // Only the collecting flag is cleared: what the walk gathered stays in materialCollection for
  // later use.
  ~WholeWorldWalk() {
    materialCollection.collecting = false;
    r_nocull->integer = nocull_;
    r_drawworld->integer = drawworld_;
  }
  // A copy would restore the cvars and end the collecting a second time.
  WholeWorldWalk(const WholeWorldWalk&) = delete;
  WholeWorldWalk& operator=(const WholeWorldWalk&) = delete;

 private:
  int nocull_;
  int drawworld_;
};

// Moves a companion pointer from the frame's array to the same index in the copy: from + 5 becomes
// to + 5. Null, or a pointer outside the copied range, gives null.
drawSurf_t* Relinked(drawSurf_t* link, const drawSurf_t* from, int count, drawSurf_t* to) {
  if (link == nullptr || link < from || link >= from + count) return nullptr;
  return to + (link - from);
}

// Every world surface (and its companions) as the front end adds them, kept as copies: the
// frame's draw surfaces are taken back for the scene's own views.
void CollectWorldSurfaces(MaterialSystem& system, const viewParameters_t& parms) {
  renderRefdef_t& refdef = rendererGlobals.refdef;
  const int first = refdef.numDrawSurfs;
  {
    // The scope ends the walk, and so restores the cvars, before the surfaces are copied.
    WholeWorldWalk walk;
    ++rendererGlobals.viewCount;
    rendererGlobals.viewParms = parms;
    R_MarkLeaves();
  }
  // If the frame held 100 surfaces before the walk and 350 after it, the 250 new ones are copied
  // and the count goes back to 100.
  const int count = refdef.numDrawSurfs - first;
  const drawSurf_t* from = refdef.drawSurfs + first;
  // The copy gets its final size before the links are made. The companions point into this vector,
  // so growing it later would leave them dangling.
  system.drawSurfs.assign(from, from + count);
  for (drawSurf_t& drawSurf : system.drawSurfs) {
    drawSurf.depthCompanion =
        Relinked(drawSurf.depthCompanion, from, count, system.drawSurfs.data());
    drawSurf.fogCompanion = Relinked(drawSurf.fogCompanion, from, count, system.drawSurfs.data());
  }
  refdef.numDrawSurfs = first;
  const viewParameters_t& view = rendererGlobals.viewParms;
  VectorCopy(view.visibleBounds[0], system.worldBounds[0]);
  VectorCopy(view.visibleBounds[1], system.worldBounds[1]);
  Log::Debug("World bounds: min: %f %f %f max: %f %f %f", system.worldBounds[0][0],
             system.worldBounds[0][1], system.worldBounds[0][2], system.worldBounds[1][0],
             system.worldBounds[1][1], system.worldBounds[1][2]);
}

// The reset drops the GL names, so buffers already created must be deleted before this call.
// Setting the generated flag keeps the next call from trying the same world again.
void FallBack(MaterialSystem& system, const std::string& reason) {
  Log::Warn("The material system cannot draw this world (%s): the classic path draws it", reason);
  system = {};
  system.worldFallback = true;
  system.generatedWorldCommandBuffer = true;
}

void GenerateWorldMaterials(const viewParameters_t& parms) {
  MaterialSystem& system = materialSystem;
  if (system.generatedWorldCommandBuffer || rendererGlobals.world == nullptr) return;
  // Only generation needs the context: the frames after it keep the render thread running.
  R_SyncRenderThread();
  Log::Notice("Generating world materials");
  system.generatingWorldCommandBuffer = true;
  system.maxSurfaceCommands = rendererGlobals.materialMaxStages;
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  CollectWorldSurfaces(system, parms);
  R_FormMaterials(system);
  // Checked before R_CreateMaterialBuffers, so this way out has no material buffers to delete.
  const std::string exceeded = R_MaterialLimitsExceeded(system);
  if (!exceeded.empty()) {
    FallBack(system, exceeded);
    return;
  }
  Log::Debug("Generating materials buffer");
  R_LayOutMaterialsBuffer(system);
  Log::Notice("Generated %u materials from %u surfaces", system.MaterialCount(),
              system.totalDrawSurfs);
  Log::Debug("Generating world command buffer");
  R_LayOutSurfaceCommands(system);
  Log::Notice("Total batch count: %u", system.totalBatchCount);
  // A world without materials gets no buffers and is not a failure: its portals are still set up,
  // and drawsWorld ends up false.
  std::string failed = system.MaterialCount() > 0 ? R_CreateMaterialBuffers(system) : "";
  if (failed.empty()) {
    Log::Debug("Generating portal bounding spheres");
    failed = R_CreatePortalSurfaces(system);
  }
  if (!failed.empty()) {
    R_DeleteMaterialBuffers(system);
    FallBack(system, failed);
    return;
  }
  system.generatingWorldCommandBuffer = false;
  system.generatedWorldCommandBuffer = true;
  R_ResetGpuPortals();
  // This view points into system.portalSurfaces, which must not be resized or freed while it is
  // set.
  gpuPortalSurfaces = {system.portalSurfaces.data(), uint32_t(system.portalSurfaces.size()),
                       system.portalSurfacesMapping};
  MaterialCollection& collection = materialCollection;
  collection.drawsWorld = system.materialsSSBO.name != 0;
  VectorCopy(system.worldBounds[0], collection.worldBounds[0]);
  VectorCopy(system.worldBounds[1], collection.worldBounds[1]);
}

void RenderMaterials(int fromSort, int toSort, int viewID) {
  MaterialSystem& system = materialSystem;
  // After a fallback the generated flag is set too, so the buffer name is what stops the drawing.
  // The negative view must be refused before the cast, which would turn it into a huge index.
  if (!system.generatedWorldCommandBuffer || system.materialsSSBO.name == 0 || viewID < 0) return;
  R_RenderMaterials(system, fromSort, toSort, uint32_t(viewID));
}

[[maybe_unused]] const bool hooked = [] {
  R_GenerateWorldMaterialsHook = GenerateWorldMaterials;
  RB_MaterialCullingHook = RB_CullMaterialViews;
  materialSystemHooks.renderMaterials = RenderMaterials;
  materialSystemHooks.rewriteRecords = [] { R_RewriteMaterialRecords(materialSystem); };
  return true;
}();

}  // namespace

void R_GenerateWorldMaterials(const viewParameters_t& parms) { GenerateWorldMaterials(parms); }

// The order matters: the render thread is synchronised before anything it may use goes away, the
// portal view is emptied before its storage, and the GL objects are deleted while their names are
// still known. The final reset also clears worldFallback, so the next world gets its own attempt.
void R_ShutdownMaterialSystem() {
  R_SyncRenderThread();
  R_ResetGpuPortals();
  gpuPortalSurfaces = {};
  R_DeleteMaterialBuffers(materialSystem);
  R_DeletePortalSurfaces(materialSystem);
  materialSystem = {};
  materialCollection = {};
}
