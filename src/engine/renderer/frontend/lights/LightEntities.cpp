/*
 * Collects the interactions of one light with the scene's entities. Each entity starts with the
 * light and shadow bits its place in the light's range allows, loses those its visibility rules
 * out, and is dropped when no bits remain or its box misses the light. Brush model surfaces then
 * go straight to R_AddLightInteraction, while other models go through the adder registered for
 * their type. The light's world bounds and frustum must be set up beforehand. The entity being
 * handled is passed on through rendererGlobals.currentEntity, which points to the world entity
 * again at the end.
 */
#include "engine/renderer/frontend/lights/LightEntities.h"

#include <array>

#include "engine/core/MathBounds.h"
#include "engine/core/System.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/lights/LightVolume.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// Indexed by model type. A slot left empty means that models of that type add no interactions.
std::array<ModelInteractionAdder, MODEL_IQM + 1> modelInteractionAdders;

bool InSubView() {
  const viewParameters_t& view = rendererGlobals.viewParms;
  return view.recursionDepth > 0 || view.mirrored;
}

// Bits before the entity's own checks: a restricted light lights the entities outside its range
// and only shadows those inside.
int RangeBits(const trRefLight_t& light, int index) {
  // With a range of 3 to 5, entity 4 keeps only the shadow bit and entity 6 only the light bit.
  // Without shadows entity 4 is left with 0, and AddEntity skips it. A negative firstEntity means
  // no range.
  const bool shadows = glConfigExt.shadowMapping && !light.castsNoShadows;
  const int bits = shadows ? kInteractionLight | kInteractionShadow : kInteractionLight;
  if (light.firstEntity < 0) return bits;
  const bool inside = index >= light.firstEntity && index <= light.lastEntity;
  return inside ? bits & ~kInteractionLight : kInteractionLight;
}

// Null for models without interactions.
model_t* LitModel(const refEntity_t& e) {
  model_t* model = R_GetModelByHandle(e.modelHandle);
  switch (model->type) {
    case MODEL_BAD:
      return nullptr;
    case MODEL_BRUSH:
      // A brush model's surfaces are a run within the world's surface array, so it needs a loaded
      // world.
      return model->bsp != nullptr && rendererGlobals.world != nullptr ? model : nullptr;
    case MODEL_MDV:
    case MODEL_MD5:
    case MODEL_IQM:
      return model;
  }
  Sys::Drop("R_AddEntityInteractions: Bad modeltype");
}

void AddBrushModelInteractions(trRefLight_t& light, const bspModel_t& bmodel, int type,
                               int cubeSideBits) {
  world_t& world = *rendererGlobals.world;
  for (int i = 0; i < bmodel.numSurfaces; ++i) {
    bspSurface_t& surface = world.surfaces[bmodel.firstSurface + i];
    R_AddLightInteraction(light, reinterpret_cast<int32_t*>(surface.data), surface.shader,
                          cubeSideBits, type);
  }
}

void AddEntity(trRefLight_t& light, frameEntity_t& entity, int type) {
  const refEntity_t& e = entity.e;
  switch (e.reType) {
    case RT_SPRITE:
    case RT_PORTALSURFACE:
      return;
    case RT_MODEL:
      break;
    default:
      Sys::Drop("R_AddEntityInteractions: Bad reType");
  }
  model_t* model = LitModel(e);
  if (model == nullptr) return;
  // Out of the view it can still cast a shadow into it.
  if (entity.cull == CULL_OUT) type &= kInteractionShadows;
  // Seen only in portal and mirror views: in the main view it casts shadows only.
  if ((e.renderFlags & RF_THIRD_PERSON) != 0 && rendererGlobals.viewParms.recursionDepth == 0)
    type &= kInteractionShadows;
  // Nothing is left, for example, when an entity out of view meets a light that casts no shadows.
  if (type == 0) return;
  if (!BoundsIntersect(entity.worldBounds[0], entity.worldBounds[1], light.worldBounds[0],
                       light.worldBounds[1]))
    return;
  // Boxes can overlap while the entity still lies outside the light's planes, so this finer test
  // follows the cheap one. Either setting turns it off.
  if (r_noLightFrustums->integer == 0 && r_nocull->integer == 0 &&
      R_CullBoxLightPlanes(light, entity.worldBounds) == CULL_OUT)
    return;
  const int cubeSideBits = R_LightCubeSideBits(light, entity.worldBounds);
  // R_AddLightInteraction stores currentEntity in each record, so it must be set before any
  // surface is added.
  rendererGlobals.currentEntity = &entity;
  rendererGlobals.currentModel = model;
  if (model->type == MODEL_BRUSH) {
    AddBrushModelInteractions(light, *model->bsp, type, cubeSideBits);
  } else if (ModelInteractionAdder adder = modelInteractionAdders[model->type]) {
    adder(entity, light, type, cubeSideBits);
  }
}

}  // namespace

void R_SetModelInteractionAdder(modelType_t type, ModelInteractionAdder adder) {
  modelInteractionAdders[type] = adder;
}

void R_AddEntityInteractions(trRefLight_t& light) {
  if (r_drawentities->integer == 0) return;
  renderRefdef_t& refdef = rendererGlobals.refdef;
  for (int i = 0; i < refdef.numEntities; ++i) {
    frameEntity_t& entity = refdef.entities[i];
    // First-person entities are left out of mirrored and nested views.
    if ((entity.e.renderFlags & RF_FIRST_PERSON) != 0 && InSubView()) continue;
    AddEntity(light, entity, RangeBits(light, i));
  }
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
}
