// The scene's render entities into draw surfaces of the view: sprites, brush models of the world,
// and the entity surface standing in for what has no usable model.
#include "engine/renderer/frontend/views/EntitySurfaces.h"

#include "engine/core/System.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/frontend/views/EntityLighting.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SurfaceTypes.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

constexpr int kAllFrustumPlanes = 31;

// Indexed by model type; the kinds with records of their own have one once the renderer starts.
ModelSurfaceAdder modelSurfaceAdders[MODEL_IQM + 1] = {};

// The one record every sprite and model-less entity is drawn through: the back end reads the
// entity itself.
int32_t entitySurface = SF_ENTITY;

bool InSubView() {
  const viewParameters_t& view = rendererGlobals.viewParms;
  return view.recursionDepth > 0 || view.mirrored;
}

// Third-person entities appear only in portal and mirror views.
bool HiddenInMainView(const refEntity_t& e) {
  return (e.renderFlags & RF_THIRD_PERSON) != 0 && rendererGlobals.viewParms.recursionDepth == 0;
}

void AddEntitySurface(shader_t* shader, int fogNum) {
  R_AddDrawSurf(&entitySurface, shader, -1, fogNum, false, -1);
}

void AddSprite(frameEntity_t& entity) {
  const refEntity_t& e = entity.e;
  if (HiddenInMainView(e)) return;
  vec3_t bounds[2];
  for (int i = 0; i < 3; ++i) {
    bounds[0][i] = e.origin[i] - e.radius;
    bounds[1][i] = e.origin[i] + e.radius;
  }
  AddEntitySurface(R_GetShaderByHandle(e.shaderHandle), R_FogNumForBounds(bounds));
}

void AddBrushModel(frameEntity_t& entity, const bspModel_t& bmodel) {
  VectorCopy(bmodel.bounds[0], entity.localBounds[0]);
  VectorCopy(bmodel.bounds[1], entity.localBounds[1]);
  R_EntityWorldBounds(entity);
  entity.cull = R_CullWorldBox(entity.worldBounds);
  if (entity.cull == CULL_OUT) return;
  vec3_t centre;
  VectorAdd(entity.worldBounds[0], entity.worldBounds[1], centre);
  VectorScale(centre, 0.5f, centre);
  R_LightEntity(rendererGlobals.refdef, entity, centre);
  const int fogNum = R_FogNumForBounds(entity.worldBounds);
  world_t& world = *rendererGlobals.world;
  for (int i = 0; i < bmodel.numSurfaces; ++i) {
    R_AddBrushSurface(&world.surfaces[bmodel.firstSurface + i], fogNum, -1, kAllFrustumPlanes);
  }
}

void AddModelEntity(frameEntity_t& entity) {
  R_RotateEntityForViewParms(entity, rendererGlobals.viewParms, rendererGlobals.orientation);
  model_t* model = R_GetModelByHandle(entity.e.modelHandle);
  switch (model->type) {
    case MODEL_BAD:
      if (HiddenInMainView(entity.e)) return;
      for (vec3_t& corner : entity.localBounds) VectorClear(corner);
      for (vec3_t& corner : entity.worldBounds) VectorClear(corner);
      AddEntitySurface(rendererGlobals.defaultShader, 0);
      return;
    case MODEL_BRUSH:
      // A brush model outlives a world only until the world goes; without one it has nothing.
      if (model->bsp == nullptr || rendererGlobals.world == nullptr) return;
      AddBrushModel(entity, *model->bsp);
      return;
    case MODEL_MDV:
    case MODEL_MD5:
    case MODEL_IQM:
      if (ModelSurfaceAdder adder = modelSurfaceAdders[model->type]) {
        rendererGlobals.currentModel = model;
        adder(&entity);
      }
      return;
  }
  Sys::Drop("R_AddEntitySurfaces: Bad modeltype");
}

}  // namespace

void R_SetModelSurfaceAdder(modelType_t type, ModelSurfaceAdder adder) {
  modelSurfaceAdders[type] = adder;
}

void R_AddEntitySurfaces() {
  renderRefdef_t& refdef = rendererGlobals.refdef;
  if (r_drawentities->integer == 0 || refdef.numEntities == 0) return;
  for (int i = 0; i < refdef.numEntities; ++i) {
    frameEntity_t& entity = refdef.entities[i];
    rendererGlobals.currentEntity = &entity;
    if ((entity.e.renderFlags & RF_FIRST_PERSON) != 0 && InSubView()) continue;
    switch (entity.e.reType) {
      case RT_SPRITE:
        AddSprite(entity);
        break;
      case RT_PORTALSURFACE:
        break;  // only portal views use it
      case RT_MODEL:
        AddModelEntity(entity);
        break;
      default:
        Sys::Drop("R_AddEntitySurfaces: Bad reType");
    }
  }
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  rendererGlobals.orientation = rendererGlobals.viewParms.worldOrientation;
}
