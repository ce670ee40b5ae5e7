/*
 * Collects the world surfaces that one light reaches. R_NextLightStamp opens the light's walk, and
 * R_WalkLightNodes then descends the BSP tree, following the sides that the light's bounds touch
 * and dropping the light bit where the view cannot see. Surfaces in the leaves reached are
 * filtered by stamp, shader and culling before they become interactions. The stamp is shared
 * state, so it must advance before each light's walk, or surfaces would pass for already added.
 */
#include "engine/renderer/frontend/lights/LightWorld.h"

#include "engine/core/MathBounds.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/lights/LightVolume.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

constexpr int kViewCullPlanes = 5;

// Number of the current light's walk. A surface's interaction bits count only while its lightCount
// equals this value.
int lightStamp;

// A directional light lights every face that faces it from anywhere: none is culled.
bool FaceTurnedAway(const bspSurface_t& surface, const trRefLight_t& light) {
  return light.type != RL_DIRECTIONAL && R_FaceTurnedAwayFrom(surface, light.worldPosition);
}

// With r_nocull set this returns false even for null bounds, so the caller must still check the
// pointer before using it. Otherwise the box tests come first and the face test last.
bool Culled(const bspSurface_t& surface, const vec3_t* bounds, const trRefLight_t& light) {
  if (r_nocull->integer != 0) return false;
  if (bounds == nullptr) return true;
  const surfaceType_t type = *surface.data;
  if (type == SF_GRID && r_nocurves->integer != 0) return true;
  if (!BoundsIntersect(bounds[0], bounds[1], light.worldBounds[0], light.worldBounds[1]))
    return true;
  if (r_noLightFrustums->integer == 0 && R_CullBoxLightPlanes(light, bounds) == CULL_OUT)
    return true;
  return type == SF_FACE && r_facePlaneCull->integer != 0 && FaceTurnedAway(surface, light);
}

void AddLeafSurface(bspSurface_t& surface, trRefLight_t& light, int type) {
  // A surface can be marked in several leaves. If it was first met with bit 2 and is met again
  // with 3, only bit 1 is new and goes on. The bits are recorded before culling, so a culled
  // surface is not tested again for the same bits.
  if (surface.lightCount == lightStamp) {
    type &= ~surface.lightInteractionBits;
    if (type == 0) return;
    surface.lightInteractionBits |= type;
  } else {
    surface.lightCount = lightStamp;
    surface.lightInteractionBits = type;
  }
  FrontEndCounters& pc = rendererGlobals.pc;
  // Null for the kinds of surface a light never reaches.
  const vec3_t* bounds = R_WorldSurfaceBounds(reinterpret_cast<const int32_t*>(surface.data));
  if (surface.shader == nullptr || surface.shader->portalShader || Culled(surface, bounds, light)) {
    pc.dlightSurfacesCulled++;
    return;
  }
  const int cubeSideBits = r_cullShadowPyramidFaces->integer != 0 && bounds != nullptr
                               ? R_LightCubeSideBits(light, bounds)
                               : kAllCubeSideBits;
  R_AddLightInteraction(light, reinterpret_cast<int32_t*>(surface.data), surface.shader,
                        cubeSideBits, type);
  pc.dlightSurfaces++;
}

void AddLeaf(const bspNode_t& leaf, trRefLight_t& light, int type) {
  world_t& world = *rendererGlobals.world;
  for (int i = 0; i < leaf.numMarkSurfaces; ++i) {
    const int mark = leaf.firstMarkSurface + i;
    // When the view has its own mark table, it holds surface pointers at the same positions;
    // otherwise the mark gives an index into the world's surfaces.
    bspSurface_t& surface = world.viewMarkSurfaces != nullptr
                                ? *world.viewMarkSurfaces[mark]
                                : world.surfaces[world.markSurfaces[mark]];
    AddLeafSurface(surface, light, type);
  }
}

}  // namespace

void R_NextLightStamp() { ++lightStamp; }

// type and planeMask are passed by value, so what a node strips from them holds for its subtree
// and not for its siblings. The loop follows one child in place and recurses only where the
// light's bounds straddle the split plane.
void R_WalkLightNodes(bspNode_t* node, trRefLight_t& light, int planeMask, int type) {
  const VisibilitySlots& slots = R_VisibilitySlots();
  const int slot = slots.current;
  const int count = slots.visitCounts[slot];
  const frustum_t& frustum = rendererGlobals.viewParms.frustumSets[0];
  for (;;) {
    // An unmarked node is not visible, but what it holds may still throw a shadow into the view,
    // so the shadow bits stay.
    if (node->visCounts[slot] != count) type &= kInteractionShadows;
    if (r_nocull->integer == 0 && (type & kInteractionLight) != 0) {
      for (int i = 0; i < kViewCullPlanes; ++i) {
        if ((planeMask & (1 << i)) == 0) continue;
        const int side = BoxOnPlaneSide(node->mins, node->maxs, frustum[i]);
        if (side == kSideBack) {
          type &= kInteractionShadows;
          break;
        }
        // Children lie within this node's box, so a plane that has the box wholly in front needs
        // no more tests below: mask 31 becomes 30 after plane 0.
        if (side == kSideFront) planeMask &= ~(1 << i);
      }
    }
    // Ends the branch once no bit is left, as for a light without shadows outside the view.
    if (type == 0) return;
    if (node->contents != -1) {
      AddLeaf(*node, light, type);
      return;
    }
    // The light's bounds, not the node's, choose the side, so a half of the tree the light cannot
    // touch is skipped whole.
    const int side = BoxOnPlaneSide(light.worldBounds[0], light.worldBounds[1], *node->plane);
    if (side == kSideFront) {
      node = node->children[0];
    } else if (side == kSideBack) {
      node = node->children[1];
    } else {
      R_WalkLightNodes(node->children[0], light, planeMask, type);
      node = node->children[1];
    }
  }
}
