/*
 * Adds the surfaces of MD5 and IQM entities to the view, and their interactions to a light. For a
 * view, the entity's local box is built first, turned into a world box and culled; then come
 * light, fog and one draw surface for each mesh. The shader helpers are shared by the view and
 * light paths, so both pick the same shader for a surface. The model comes from
 * rendererGlobals.currentModel, and the bounds and cull result are left in the entity.
 */
#include "engine/renderer/models/entities/SkeletalEntities.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/frontend/views/EntityLighting.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/registry/SkinRegistry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// cg_shadows modes from this one on draw shadow maps, which also need the hidden entities lit.
constexpr int kFirstShadowMapMode = 2;

bool ShadowMapping() { return cg_shadows.Get() >= kFirstShadowMapMode; }

// Third-person entities appear only in portal and mirror views.
bool Personal(const refEntity_t& e) {
  return (e.renderFlags & RF_THIRD_PERSON) != 0 && rendererGlobals.viewParms.recursionDepth == 0;
}

// The surface's own shader, or the alternative the entity's variant names when the shader has it.
shader_t* VariantOf(shader_t* shader, int variant) {
  // Variant 0 and numbers past the table mean the surface's own shader. So does an entry with
  // index 0, which stands for no alternative.
  if (variant < 1 || variant >= kMaxAlternativeShaders) return shader;
  const int handle = shader->whenShaders[variant].index;
  return handle != 0 ? R_GetShaderByHandle(handle) : shader;
}

// Scales both corners about the model's origin, so a box that is off centre moves as well as
// grows.
void ScaleBounds(frameEntity_t& ent, float scale) {
  VectorScale(ent.localBounds[0], scale, ent.localBounds[0]);
  VectorScale(ent.localBounds[1], scale, ent.localBounds[1]);
}

// An MD5 surface under a skin goes by its index in the skin.
shader_t* MD5SurfaceShader(const refEntity_t& e, const md5Surface_t& surface, int index) {
  // The entity's shader comes first, then its skin, then the surface's own. Only the last one
  // looks at the variant.
  if (e.shaderHandle != 0) return R_GetShaderByHandle(e.shaderHandle);
  if (const skin_t* skin = R_SkinOfHandle(e.skinHandle)) {
    // A skin with fewer entries than the model has surfaces gives null here, and the surface gets
    // the default shader with a warning.
    const skinSurface_t* entry = index < skin->numSurfaces ? skin->surfaces[index] : nullptr;
    if (entry == nullptr || entry->shader == rendererGlobals.defaultShader) {
      Log::Warn("no shader for surface %i in skin %s", index, skin->name);
      return rendererGlobals.defaultShader;
    }
    // This shader has its own record but is marked as default; it is still used, after the
    // warning.
    if (entry->shader->isDefault)
      Log::Warn("shader %s in skin %s not found", entry->shader->name, skin->name);
    return entry->shader;
  }
  return VariantOf(R_GetShaderByHandle(surface.shaderIndex), e.shaderVariant);
}

// An IQM surface under a skin goes by its name, then by its index.
shader_t* IQMSurfaceShader(const refEntity_t& e, const srfIQModel_t& surface, int index) {
  if (e.shaderHandle != 0) return R_GetShaderByHandle(e.shaderHandle);
  if (const skin_t* skin = R_SkinOfHandle(e.skinHandle)) {
    shader_t* shader = rendererGlobals.defaultShader;
    // The first entry with the same name wins. Surfaces without a name go straight to the index.
    if (!surface.name.empty())
      for (int s = 0; s < skin->numSurfaces; s++)
        if (std::strcmp(skin->surfaces[s]->name, surface.name.c_str()) == 0) {
          shader = skin->surfaces[s]->shader;
          break;
        }
    // A name match that led to the default shader is treated like no match, so the entry at the
    // surface's index gets its chance.
    if (shader == rendererGlobals.defaultShader && index < skin->numSurfaces &&
        skin->surfaces[index] != nullptr)
      shader = skin->surfaces[index]->shader;
    // Still the default shader when neither way found one, and unlike MD5 there is no warning.
    return shader;
  }
  return VariantOf(surface.shader, e.shaderVariant);
}

// Adds to the counter for the result and hands the result back, so the call can wrap the cull
// test.
cullResult_t CountMD5Cull(cullResult_t cull) {
  FrontEndCounters& pc = rendererGlobals.pc;
  if (cull == CULL_IN) pc.boxCullMd5In++;
  if (cull == CULL_CLIP) pc.boxCullMd5Clip++;
  if (cull == CULL_OUT) pc.boxCullMd5Out++;
  return cull;
}

// IQM models use these general box counters; MD5 models have their own.
cullResult_t CountBoxCull(cullResult_t cull) {
  FrontEndCounters& pc = rendererGlobals.pc;
  if (cull == CULL_IN) pc.boxCullIn++;
  if (cull == CULL_CLIP) pc.boxCullClip++;
  if (cull == CULL_OUT) pc.boxCullOut++;
  return cull;
}

// Adding the two opposite corners is enough to make the bounds hold the whole box. They only ever
// grow.
void GrowBounds(vec3_t bounds[2], const float mins[3], const float maxs[3]) {
  AddPointToBounds(mins, bounds[0], bounds[1]);
  AddPointToBounds(maxs, bounds[0], bounds[1]);
}

// The GPU batches hold positions only the skinning programs scale back.
bool UsesMD5Batches(const md5Model_t& model) {
  // All three are needed: the setting, batches built for this model, and a GPU that can skin them.
  return r_vboModels->integer != 0 && !model.vboSurfaces.empty() &&
         glConfigExt.vboVertexSkinningAvailable;
}

}  // namespace

void R_AddMD5Surfaces(frameEntity_t* ent) {
  md5Model_t* model = rendererGlobals.currentModel->md5;
  const refEntity_t& e = ent->e;
  const bool personal = Personal(e);
  // A posed skeleton's box replaces the model's, since a pose can reach outside the resting shape.
  // The skeleton's scale is applied only in this case.
  if (e.skeleton.type != SK_INVALID) {
    VectorCopy(e.skeleton.bounds[0], ent->localBounds[0]);
    VectorCopy(e.skeleton.bounds[1], ent->localBounds[1]);
    ScaleBounds(*ent, e.skeleton.scale);
  } else {
    VectorCopy(model->bounds[0], ent->localBounds[0]);
    VectorCopy(model->bounds[1], ent->localBounds[1]);
  }
  R_EntityWorldBounds(*ent);
  ent->cull = CountMD5Cull(R_CullWorldBox(ent->worldBounds));
  if (ent->cull == CULL_OUT) return;
  // A personal entity isn't drawn in the main view but can still cast a shadow there, so it needs
  // its light when shadow maps are on.
  if (!personal || ShadowMapping()) R_LightEntity(rendererGlobals.refdef, *ent);
  const int fog = R_FogNumForBounds(ent->worldBounds);
  // Leaves only now, so that the bounds, cull result and light are already in the entity.
  if (personal) return;

  // The batches hold positions divided by the model's extent, which only the skinning programs
  // scale back: without them even an unposed model would draw shrunk.
  if (UsesMD5Batches(*model)) {
    for (srfVBOMD5Mesh_t& mesh : model->vboSurfaces) {
      // A batch may not have the same position in its list as the surface it came from, so
      // skinIndex finds both the surface and the skin entry.
      shader_t* shader = MD5SurfaceShader(e, model->surfaces[mesh.skinIndex], mesh.skinIndex);
      R_AddDrawSurf(&mesh.surfaceType, shader, -1, fog, false, -1);
    }
    return;
  }
  // The position in the list is passed on because an MD5 skin is matched by index.
  for (std::size_t i = 0; i < model->surfaces.size(); i++) {
    md5Surface_t& surface = model->surfaces[i];
    R_AddDrawSurf(&surface.surfaceType, MD5SurfaceShader(e, surface, static_cast<int>(i)), -1, fog,
                  false, -1);
  }
}

void R_AddIQMSurfaces(frameEntity_t* ent) {
  IQModel_t* model = rendererGlobals.currentModel->iqm;
  const refEntity_t& e = ent->e;
  const bool personal = Personal(e);
  // The box starts as the model's own and is only widened from here, where an MD5 skeleton would
  // replace it.
  VectorCopy(model->bounds[0], ent->localBounds[0]);
  VectorCopy(model->bounds[1], ent->localBounds[1]);
  // Adds the first frame of the first animation, and only if the file came with bounds.
  if (!model->anims.empty() && model->anims[0].bounds != nullptr) {
    const iqmBounds_t& first = model->anims[0].bounds[0];
    GrowBounds(ent->localBounds, first.bounds[0], first.bounds[1]);
  }
  // An animation without per-frame bounds leaves the skeleton a zero box: the model's stand.
  if (e.skeleton.type != SK_INVALID)
    GrowBounds(ent->localBounds, e.skeleton.bounds[0], e.skeleton.bounds[1]);
  // Done once, after all the boxes are joined, so they share one scale. It applies without a valid
  // skeleton too.
  ScaleBounds(*ent, e.skeleton.scale);
  R_EntityWorldBounds(*ent);
  ent->cull = CountBoxCull(R_CullWorldBox(ent->worldBounds));
  // A first-person entity goes on even when its box is outside the view. Its cull field still says
  // CULL_OUT, so later code can't take that value to mean that nothing was added.
  if (ent->cull == CULL_OUT && (e.renderFlags & RF_FIRST_PERSON) == 0) return;
  if (!personal || ShadowMapping()) R_LightEntity(rendererGlobals.refdef, *ent);
  const int fog = R_FogNumForBounds(ent->worldBounds);
  if (personal) return;
  // There is one list of surfaces for IQM models, with no choice between batches and main memory.
  for (std::size_t i = 0; i < model->surfaces.size(); i++) {
    srfIQModel_t& surface = model->surfaces[i];
    R_AddDrawSurf(&surface.surfaceType, IQMSurfaceShader(e, surface, static_cast<int>(i)), -1, fog,
                  false, -1);
  }
}

void R_AddMD5Interactions(frameEntity_t& ent, trRefLight_t& light, int type, int cubeSideBits) {
  md5Model_t* model = rendererGlobals.currentModel->md5;
  const refEntity_t& e = ent.e;
  // Must make the same choice as R_AddMD5Surfaces, so that light and view use the same geometry
  // for a mesh.
  if (UsesMD5Batches(*model)) {
    for (srfVBOMD5Mesh_t& mesh : model->vboSurfaces) {
      shader_t* shader = MD5SurfaceShader(e, model->surfaces[mesh.skinIndex], mesh.skinIndex);
      R_AddLightInteraction(light, &mesh.surfaceType, shader, cubeSideBits, type);
    }
    // Keeps the surfaces below from being lit a second time.
    return;
  }
  for (std::size_t i = 0; i < model->surfaces.size(); i++) {
    md5Surface_t& surface = model->surfaces[i];
    R_AddLightInteraction(light, &surface.surfaceType,
                          MD5SurfaceShader(e, surface, static_cast<int>(i)), cubeSideBits, type);
  }
}

// Goes through the surfaces in the same order as R_AddIQMSurfaces, so the index given to the skin,
// and with it the shader, is the same. No culling is done here.
void R_AddIQMInteractions(frameEntity_t& ent, trRefLight_t& light, int type, int cubeSideBits) {
  IQModel_t* model = rendererGlobals.currentModel->iqm;
  for (std::size_t i = 0; i < model->surfaces.size(); i++) {
    srfIQModel_t& surface = model->surfaces[i];
    R_AddLightInteraction(light, &surface.surfaceType,
                          IQMSurfaceShader(ent.e, surface, static_cast<int>(i)), cubeSideBits,
                          type);
  }
}
