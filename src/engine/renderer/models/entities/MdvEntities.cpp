/*
 * Takes an entity of the current MDV model through frame checks, level of detail, bounds, culling,
 * light and fog, and then adds one draw surface for each surface of the chosen level. The same
 * choice of level, buffers and shader is made again when a light's interactions are added, so
 * lighting matches what was drawn. R_AddMDVSurfaces writes its results into the entity: corrected
 * frames, local and world bounds, and the cull result. Both entry points read the model from
 * rendererGlobals.currentModel, which has to be set before the call.
 */
#include "engine/renderer/models/entities/MdvEntities.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/frontend/views/EntityLighting.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/registry/ModelQueries.h"
#include "engine/renderer/models/registry/SkinRegistry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// False for every frame of a level that has none.
bool HasFrame(const mdvModel_t& level, int frame) { return frame >= 0 && frame < level.numFrames; }

// Both frames' spheres when the axes are unscaled, then the box when they disagree or clip.
cullResult_t Cull(frameEntity_t& ent, const mdvFrame_t& frame, const mdvFrame_t& oldFrame,
                  bool sameFrame) {
  FrontEndCounters& pc = rendererGlobals.pc;
  // The radii are in the model's own units, so scaled axes skip the spheres and go straight to the
  // box.
  if (ent.e.scaledAxes == 0) {
    const cullResult_t current = R_CullLocalSphere(frame.localOrigin, frame.radius);
    // A still entity needs only one sphere test.
    const cullResult_t previous =
        sameFrame ? current : R_CullLocalSphere(oldFrame.localOrigin, oldFrame.radius);
    // One sphere in and the other out proves nothing about the poses between them, so that case is
    // left to the box.
    if (current == previous) {
      if (current == CULL_OUT) {
        pc.sphereCullMdvOut++;
        return CULL_OUT;
      }
      if (current == CULL_IN) {
        pc.sphereCullMdvIn++;
        return CULL_IN;
      }
      // Counted as a clipped sphere and then tested again below, so such an entity also adds to a
      // box counter.
      pc.sphereCullMdvClip++;
    }
  }
  const cullResult_t box = R_CullWorldBox(ent.worldBounds);
  if (box == CULL_IN) pc.boxCullMdvIn++;
  if (box == CULL_CLIP) pc.boxCullMdvClip++;
  if (box == CULL_OUT) pc.boxCullMdvOut++;
  return box;
}

// The entity's own shader covers every surface; only without one does the skin decide.
shader_t* SurfaceShader(const refEntity_t& e, const mdvSurface_t* surface) {
  if (e.shaderHandle != 0) return R_GetShaderByHandle(e.shaderHandle);
  return R_SkinShaderForSurface(e.skinHandle, surface);
}

}  // namespace

void R_AddMDVSurfaces(frameEntity_t* ent) {
  const model_t* model = rendererGlobals.currentModel;
  refEntity_t& e = ent->e;
  if (model->mdv[0] == nullptr) return;
  const bool hidden =
      (e.renderFlags & RF_THIRD_PERSON) != 0 && rendererGlobals.viewParms.recursionDepth == 0;
  if ((e.renderFlags & RF_WRAP_FRAMES) != 0) {
    // 7 of 4 frames becomes 3. A negative frame stays negative, as -1 % 4 is -1, and is reset by
    // the check below.
    e.frame %= model->mdv[0]->numFrames;
    e.previousFrame %= model->mdv[0]->numFrames;
  }
  const int lod = (e.renderFlags & RF_NOLOD) != 0 ? 0 : R_PickModelLod(ent);
  const mdvModel_t* level = model->mdv[lod];
  // Checked against the chosen level, while the wrap used level 0. One bad frame resets both, so
  // the entity stands still in frame 0 rather than blending from an unrelated pose.
  if (!HasFrame(*level, e.frame) || !HasFrame(*level, e.previousFrame)) {
    Log::Debug("R_AddMDVSurfaces: no such frame %d to %d for '%s' (%d)", e.previousFrame, e.frame,
               model->name, lod);
    e.frame = e.previousFrame = 0;
  }

  const mdvFrame_t& frame = level->frames[e.frame];
  const mdvFrame_t& oldFrame = level->frames[e.previousFrame];
  // The box around both frames' boxes also holds every pose blended in a straight line between
  // them.
  for (int k = 0; k < 3; k++) {
    ent->localBounds[0][k] = std::min(frame.bounds[0][k], oldFrame.bounds[0][k]);
    ent->localBounds[1][k] = std::max(frame.bounds[1][k], oldFrame.bounds[1][k]);
  }
  // Must follow the local bounds and come before the cull and the fog, which read the world box.
  R_EntityWorldBounds(*ent);
  ent->cull = Cull(*ent, frame, oldFrame, e.frame == e.previousFrame);
  if (ent->cull == CULL_OUT) return;
  // A hidden entity still casts its shadows, and those need its light.
  if (!hidden || glConfigExt.shadowMapping) R_LightEntity(rendererGlobals.refdef, *ent);
  const int fog = R_FogNumForBounds(ent->worldBounds);
  if (hidden) return;

  // Each buffer mesh points back to the surface it was built from, which is what the skin lookup
  // needs.
  if (r_vboModels->integer != 0 && level->numVBOSurfaces > 0) {
    for (int s = 0; s < level->numVBOSurfaces; s++) {
      srfVBOMDVMesh_t* mesh = level->vboSurfaces[s];
      R_AddDrawSurf(&mesh->surfaceType, SurfaceShader(e, mesh->mdvSurface), -1, fog, false, -1);
    }
    // Without this return the same surfaces would be added a second time from main memory.
    return;
  }
  for (int s = 0; s < level->numSurfaces; s++) {
    mdvSurface_t* surface = &level->surfaces[s];
    R_AddDrawSurf(&surface->surfaceType, SurfaceShader(e, surface), -1, fog, false, -1);
  }
}

// Neither frames nor culling are looked at here, only which surfaces the light meets.
void R_AddMDVInteractions(frameEntity_t& ent, trRefLight_t& light, int type, int cubeSideBits) {
  const model_t* model = rendererGlobals.currentModel;
  if (model->mdv[0] == nullptr) return;
  const refEntity_t& e = ent.e;
  const int lod = (e.renderFlags & RF_NOLOD) != 0 ? 0 : R_PickModelLod(&ent);
  const mdvModel_t* level = model->mdv[lod];
  // The same test as in R_AddMDVSurfaces. If the two differed, the light would be given other
  // geometry than the view draws.
  if (r_vboModels->integer != 0 && level->numVBOSurfaces > 0) {
    for (int s = 0; s < level->numVBOSurfaces; s++) {
      srfVBOMDVMesh_t* mesh = level->vboSurfaces[s];
      R_AddLightInteraction(light, &mesh->surfaceType, SurfaceShader(e, mesh->mdvSurface),
                            cubeSideBits, type);
    }
    return;
  }
  for (int s = 0; s < level->numSurfaces; s++) {
    mdvSurface_t* surface = &level->surfaces[s];
    R_AddLightInteraction(light, &surface->surfaceType, SurfaceShader(e, surface), cubeSideBits,
                          type);
  }
}
