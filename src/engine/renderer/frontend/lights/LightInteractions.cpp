/*
 * Builds each light's linked list of interactions, the surfaces it lights or shadows in the
 * current view. A light is set up, culled against the view and then matched with the world and the
 * entities, whose surfaces R_AddLightInteraction appends as records. All lights share one array of
 * records for the frame, and since they are handled one after another, each light's records are
 * contiguous and the newest at the time. Sorting and discarding a light's records both depend on
 * that. With the tiled renderer, lights that are not inverse are only counted.
 */
#include "engine/renderer/frontend/lights/LightInteractions.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/lights/LightEntities.h"
#include "engine/renderer/frontend/lights/LightScissor.h"
#include "engine/renderer/frontend/lights/LightVolume.h"
#include "engine/renderer/frontend/lights/LightWorld.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Bits 0 to 4, one for each of the view's frustum planes 0 to 4.
constexpr int kAllViewPlanes = 31;

// The frame whose full ring was reported, so a long frame says it once.
int ringFullFrame = -1;

// Clamps where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t Short(int value) {
  return int16_t(std::clamp<int>(value, std::numeric_limits<int16_t>::min(),
                                 std::numeric_limits<int16_t>::max()));
}

bool HasWorld() {
  const world_t* world = rendererGlobals.world;
  return r_drawworld->integer != 0 && world != nullptr && world->nodes != nullptr &&
         (rendererGlobals.refdef.flags & RDF_NOWORLDMODEL) == 0;
}

// An inverse light limited to entities lights them from its origin as a projective light aimed
// at their bounds.
void AimAtEntities(trRefLight_t& light) {
  const renderRefdef_t& refdef = rendererGlobals.refdef;
  vec3_t bounds[2];
  ClearBounds(bounds[0], bounds[1]);
  // The range is cut to the entities that exist, so a lastEntity past the end is harmless and the
  // loop may run zero times.
  const int last = std::min(light.lastEntity, refdef.numEntities - 1);
  vec3_t centre = {0, 0, 0};
  bool any = false;
  for (int i = std::max(light.firstEntity, 0); i <= last; ++i) {
    const frameEntity_t& entity = refdef.entities[i];
    BoundsAdd(bounds[0], bounds[1], entity.worldBounds[0], entity.worldBounds[1]);
    any = true;
  }
  if (any) {
    VectorAdd(bounds[0], bounds[1], centre);
    VectorScale(centre, 0.5f, centre);
  }
  vec3_t toMax;
  VectorSubtract(bounds[1], centre, toMax);
  // Twice the half diagonal, thus the box's full diagonal: a 6 x 8 x 0 box has the half extent (3,
  // 4, 0) of length 5, giving 10.
  const float size = 2 * VectorLength(toMax);
  vec3_t d;
  VectorSubtract(centre, light.origin, d);
  // Entities around the light itself leave no direction: any will do.
  if (VectorNormalize(d) == 0) VectorSet(d, 1, 0, 0);
  // d has unit length here, so p and up complete a perpendicular frame around the aiming
  // direction.
  vec3_t p, up;
  PerpendicularVector(p, d);
  CrossProduct(d, p, up);
  VectorScale(d, light.radius, light.projTarget);
  VectorScale(p, size, light.projRight);
  VectorScale(up, size, light.projUp);
  VectorClear(light.projStart);
  VectorClear(light.projEnd);
  // Changed in the frame's own light record, so the setup and the default attenuation shader
  // chosen later are the projective ones. A further pass over the same record no longer meets the
  // RL_OMNI condition and keeps this aim.
  light.type = RL_PROJ;
}

// A shader given by the light wins; otherwise the type decides, after AimAtEntities may have
// changed it.
shader_t* AttenuationShader(const trRefLight_t& light) {
  if (light.attenuationShader != 0) return R_GetShaderByHandle(light.attenuationShader);
  return light.type == RL_PROJ ? rendererGlobals.defaultProjectedLightShader
                               : rendererGlobals.defaultPointLightShader;
}

// Resets only the light's list and leaves the shared array alone. It must run before the first
// record is added, because a null firstInteraction is what starts a new list.
void ClearInteractions(trRefLight_t& light) {
  light.firstInteraction = light.lastInteraction = nullptr;
  light.numInteractions = light.numShadowOnlyInteractions = light.numLightOnlyInteractions = 0;
}

// The light's records are the last ones of the ring: sorted in place, then relinked.
void SortInteractions(trRefLight_t& light) {
  // Needs at least one record, since the last one is written through end - 1.
  interaction_t* first = light.firstInteraction;
  interaction_t* end = first + light.numInteractions;
  const frameEntity_t* world = &rendererGlobals.worldEntity;
  // Orders by the shader's sorted position, then puts the world before other entities, then groups
  // records by entity. std::less gives a total order even for pointers into different arrays,
  // where a plain comparison would not.
  std::sort(first, end, [world](const interaction_t& a, const interaction_t& b) {
    if (a.shaderNum != b.shaderNum) return a.shaderNum < b.shaderNum;
    const bool aEntity = a.entity != world, bEntity = b.entity != world;
    if (aEntity != bEntity) return bEntity;
    return std::less<const frameEntity_t*>()(a.entity, b.entity);
  });
  // Sorting moved whole records together with their next pointers, so the chain is rebuilt in
  // array order.
  for (interaction_t* i = first; i + 1 < end; ++i) i->next = i + 1;
  (end - 1)->next = nullptr;
  light.lastInteraction = end - 1;
}

void FinishInteractions(trRefLight_t& light) {
  if (light.numInteractions == 0) return;
  renderRefdef_t& refdef = rendererGlobals.refdef;
  // Shadows of surfaces the light lights nowhere in view would darken nothing.
  if (light.numShadowOnlyInteractions == light.numInteractions) {
    // Hands the records back by lowering the count: with 100 in use and 12 from this light, the
    // next light starts at 88. This works only while the light's records are the last ones.
    refdef.numInteractions -= light.numInteractions;
    ClearInteractions(light);
    return;
  }
  if (r_noInteractionSort->integer == 0) SortInteractions(light);
  FrontEndCounters& pc = rendererGlobals.pc;
  pc.lights++;
  pc.interactions += light.numInteractions;
  pc.dlightInteractions += light.numInteractions;
}

void AddInteractions(trRefLight_t& light) {
  viewParameters_t& view = rendererGlobals.viewParms;
  FrontEndCounters& pc = rendererGlobals.pc;
  R_SetupLightView(light);
  R_SetupLightProjection(light);
  R_SetupLightLocalBounds(light);

  orientationr_t orientation;
  R_RotateLightForViewParms(light, view, orientation);
  // R_CullLocalBounds reads the current orientation, so the light's is put in place for this one
  // test and the world's is set again before any return.
  rendererGlobals.orientation = orientation;
  const cullResult_t cull = R_CullLocalBounds(light.localBounds);
  rendererGlobals.orientation = view.worldOrientation;
  if (cull == CULL_OUT) {
    pc.lightsBoxOut++;
    return;
  }
  R_SetupLightWorldBounds(light);
  R_SetupLightFrustum(light);
  const bool hasWorld = HasWorld();
  // The visible bounds are compared only when a world is drawn; without one the light goes on to
  // the entities.
  if (hasWorld && !BoundsIntersect(light.worldBounds[0], light.worldBounds[1],
                                   view.visibleBounds[0], view.visibleBounds[1])) {
    pc.lightsPvsOut++;
    return;
  }
  // The scissor must be known before any surface is added, since each record takes a copy of it.
  R_SetupLightScissor(light);
  R_SetupLightShadowLod(light);
  light.shader = AttenuationShader(light);
  ClearInteractions(light);
  pc.dlights++;

  if (hasWorld) {
    R_NextLightStamp();
    // Records of world surfaces take their entity from here.
    rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
    int type = kInteractionLight;
    if (glConfigExt.shadowMapping && !light.castsNoShadows) {
      // A light limited to an entity range marks the world's shadows with a bit of their own.
      type |= light.firstEntity >= 0 ? kInteractionWorldShadow : kInteractionShadow;
    }
    R_WalkLightNodes(rendererGlobals.world->nodes, light, kAllViewPlanes, type);
  }
  R_AddEntityInteractions(light);
  FinishInteractions(light);
}

}  // namespace

// Returns 1 when a record was added, and 0 for a missing shader, a portal shader or a full array.
// The surface is stored as a pointer and must outlive the record.
int R_AddLightInteraction(trRefLight_t& light, int32_t* surface, shader_t* shader, int cubeSideBits,
                          int type) {
  if (shader == nullptr || shader->portalShader) return 0;
  renderRefdef_t& refdef = rendererGlobals.refdef;
  // Earlier lights of the frame still point into the ring: it is never wrapped.
  if (refdef.numInteractions >= kMaxInteractions) {
    if (ringFullFrame != rendererGlobals.frameCount) {
      ringFullFrame = rendererGlobals.frameCount;
      Log::Notice("R_AddLightInteraction: the frame's %i light interactions are used up",
                  kMaxInteractions);
    }
    return 0;
  }
  interaction_t& interaction = refdef.interactions[refdef.numInteractions++];
  if (light.firstInteraction == nullptr) {
    light.firstInteraction = &interaction;
  } else {
    light.lastInteraction->next = &interaction;
  }
  light.lastInteraction = &interaction;
  light.numInteractions++;
  // FinishInteractions compares this count with the total to find lights that would only cast
  // shadows.
  if ((type & kInteractionLight) == 0) light.numShadowOnlyInteractions++;
  if ((type & kInteractionShadows) == 0) light.numLightOnlyInteractions++;

  interaction.type = type;
  interaction.light = &light;
  interaction.entity = rendererGlobals.currentEntity;
  interaction.surface = surface;
  interaction.shader = shader;
  // The main key of SortInteractions.
  interaction.shaderNum = shader->sortedPosition;
  interaction.cubeSideBits = Short(cubeSideBits);
  interaction.scissorX = Short(light.scissorMinX);
  interaction.scissorY = Short(light.scissorMinY);
  // Stored as a size, not an edge: 100 to 260 gives 160. The difference is taken in full before it
  // is clamped to 16 bits.
  interaction.scissorWidth = Short(light.scissorMaxX - light.scissorMinX);
  interaction.scissorHeight = Short(light.scissorMaxY - light.scissorMinY);
  interaction.next = nullptr;
  return 1;
}

void R_AddLightInteractions() {
  renderRefdef_t& refdef = rendererGlobals.refdef;
  refdef.numShaderLights = 0;
  const bool tiled = r_realtimeLightingRenderer.Get() == kTiledLightRenderer;
  for (int i = 0; i < refdef.numLights; ++i) {
    trRefLight_t& light = refdef.lights[i];
    // Inverse lights get interactions under either renderer. The aiming comes first because
    // AddInteractions derives the light's projection and bounds from the fields it sets.
    if (light.inverse && light.type == RL_OMNI && light.firstEntity >= 0) {
      AimAtEntities(light);
    } else if (!light.inverse && tiled) {
      refdef.numShaderLights++;
      rendererGlobals.pc.dlights++;
      continue;
    }
    AddInteractions(light);
  }
  // Leaves the world as the current entity, whichever lights were skipped or culled.
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
}
