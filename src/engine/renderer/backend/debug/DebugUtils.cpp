/*
 * Draws the debug views that the r_show settings ask for over the finished view: lights,
 * interactions, entities, skeletons, scissors, cube probes, light grid and BSP nodes.
 * RB_RenderDebugUtils is the entry and decides the order. Drawings in world space share a line
 * batch that it opens and closes round them, so the helpers for those only add lines. The scissors
 * and the cube probes run between two such batches, because they change matrices or programs and
 * open line batches of their own.
 */
#include "engine/renderer/backend/debug/DebugUtils.h"

#include <algorithm>
#include <iterator>

#include "engine/core/MathQuaternion.h"
#include "engine/renderer/backend/debug/CubeProbeDebug.h"
#include "engine/renderer/backend/debug/DebugLines.h"
#include "engine/renderer/backend/debug/WorldDebug.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

constexpr float kAxisLength = 16.0f;
constexpr DebugColor kRed = {255, 0, 0, 255};
constexpr DebugColor kGreen = {0, 255, 0, 255};
constexpr DebugColor kBlue = {0, 0, 255, 255};
constexpr DebugColor kYellow = {255, 255, 0, 255};
constexpr DebugColor kWhite = {255, 255, 255, 255};

// Forward red, left green, up blue.
void AddAxes(const vec3_t origin, const vec3_t axis[3], float length) {
  const DebugColor* colors[3] = {&kRed, &kGreen, &kBlue};
  for (int k = 0; k < 3; ++k) {
    vec3_t end;
    // The length multiplies the axis as it is, so an entity scaled by 2 shows arms of 32 units
    // instead of 16.
    VectorMA(origin, length, axis[k], end);
    RB_AddDebugLine(origin, end, *colors[k]);
  }
}

// Entity space to world space: the axes carry any scale of the entity.
void EntityPoint(const refEntity_t& e, const vec3_t local, vec3_t world) {
  VectorCopy(e.origin, world);
  for (int k = 0; k < 3; ++k) VectorMA(world, local[k], e.axis[k], world);
}

void LightColor(const trRefLight_t& light, DebugColor color) {
  // Light colours may lie outside 0 to 1, and the clamp keeps them from overflowing the byte: 2.5
  // becomes 255, and 0.5 becomes 127 as the fraction is cut off.
  for (int c = 0; c < 3; ++c) color[c] = std::uint8_t(std::clamp(light.color[c], 0.0f, 1.0f) * 255);
  color[3] = 255;
}

// The edges of a projective light's frustum: from its origin to the corners of its far face.
void AddProjectiveVolume(const trRefLight_t& light, const vec3_t axis[3], const DebugColor color) {
  vec3_t corners[4];
  // The signs go round the far face, so neighbouring entries share an edge and the loop below can
  // join corner i to (i + 1) % 4, with 3 closing back to 0.
  const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; ++i) {
    vec3_t local;
    // A corner is the target plus or minus the right and up vectors in the light's own space, then
    // turned by the light's axes and moved to its origin.
    VectorCopy(light.projTarget, local);
    VectorMA(local, signs[i][0], light.projRight, local);
    VectorMA(local, signs[i][1], light.projUp, local);
    VectorCopy(light.origin, corners[i]);
    for (int k = 0; k < 3; ++k) VectorMA(corners[i], local[k], axis[k], corners[i]);
  }
  for (int i = 0; i < 4; ++i) {
    RB_AddDebugLine(light.origin, corners[i], color);
    RB_AddDebugLine(corners[i], corners[(i + 1) % 4], color);
  }
}

// "r_showShadowLod": levels 0 to 4, then the lights without shadows.
constexpr DebugColor kShadowLodColors[] = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};

// Level 2 gives blue, while a negative level or one of 5 and above falls outside the table and
// gives white. The range is tested before the table is read.
void ShadowLodColor(const trRefLight_t& light, DebugColor color) {
  const bool shadowed = light.shadowLod >= 0 && light.shadowLod < int(std::size(kShadowLodColors));
  const DebugColor& chosen = shadowed ? kShadowLodColors[light.shadowLod] : kWhite;
  std::copy(chosen, chosen + 4, color);
}

void DrawLightTransforms() {
  // Either r_showLightTransforms or r_showShadowLod brings the code here, and the second one
  // decides the colours even when both are set.
  const bool byShadowLod = r_showShadowLod->integer != 0;
  const renderRefdef_t& refdef = backEnd.refdef;
  for (int i = 0; i < refdef.numLights; ++i) {
    const trRefLight_t& light = refdef.lights[i];
    vec3_t axis[3];
    QuatToAxis(light.rotation, axis);
    DebugColor color;
    if (byShadowLod) {
      ShadowLodColor(light, color);
    } else {
      LightColor(light, color);
    }
    if (light.type == RL_PROJ) {
      AddProjectiveVolume(light, axis, color);
    } else {
      // The cube of the light's radius around its centre.
      vec3_t centre;
      VectorCopy(light.origin, centre);
      // The centre is an offset in the light's own space, so it turns with the light, while the
      // axes drawn below stay at the origin.
      for (int k = 0; k < 3; ++k) VectorMA(centre, light.center[k], axis[k], centre);
      const vec3_t bounds[2] = {{-light.radius, -light.radius, -light.radius},
                                {light.radius, light.radius, light.radius}};
      vec3_t corners[8];
      RB_BoxCorners(bounds, axis, centre, corners);
      RB_AddDebugBox(corners, color);
    }
    AddAxes(light.origin, axis, kAxisLength);
  }
}

// The interactions of one light are consecutive in the view's list.
template <typename PerLight>
void ForEachLight(PerLight perLight) {
  const viewParameters_t& view = backEnd.viewParms;
  for (int i = 0; i < view.numInteractions;) {
    int first = i;
    // The first pass compares an interaction with itself, so each run takes at least one entry and
    // the outer loop moves on. Lights A, A, B give two calls, with counts 2 and 1. A light whose
    // interactions were split up would be reported once for each run.
    while (i < view.numInteractions &&
           view.interactions[i].light == view.interactions[first].light) {
      ++i;
    }
    perLight(view.interactions + first, i - first);
  }
}

// The world bounds of a lit surface: an entity's, or a world surface's own; null for kinds
// without bounds.
const vec3_t* LitBounds(const interaction_t& interaction) {
  // Surfaces of the world share one entity, whose bounds would say nothing about the single
  // surface, so those are looked up by surface.
  if (interaction.entity != &rendererGlobals.worldEntity) return interaction.entity->worldBounds;
  return R_WorldSurfaceBounds(interaction.surface);
}

void DrawLightInteractions() {
  ForEachLight([](const interaction_t* interactions, int count) {
    DebugColor color;
    LightColor(*interactions->light, color);
    for (int i = 0; i < count; ++i) {
      const interaction_t& interaction = interactions[i];
      // The null test must come before LitBounds, which reads through the entity whenever it is
      // not the world's.
      if ((interaction.type & 1) == 0 || interaction.entity == nullptr) continue;
      const vec3_t* bounds = LitBounds(interaction);
      if (bounds == nullptr) continue;
      // The bounds are in world space already, so unit axes and a zero origin pass them through
      // unchanged.
      const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      const vec3_t origin = {0, 0, 0};
      vec3_t corners[8];
      RB_BoxCorners(bounds, axis, origin, corners);
      RB_AddDebugBox(corners, color);
    }
  });
}

// Each light's rectangle in window pixels, drawn on the pixels just inside it.
void DrawLightScissors() {
  // The push and the pop at the end bracket the change of projection, so that the probes, grid and
  // nodes drawn afterwards get the view's matrices back.
  GL_PushMatrix();
  matrix_t projection, identity;
  MatrixOrthoProjection(projection, 0, float(glConfig.vidWidth), 0, float(glConfig.vidHeight), -1,
                        1);
  GL_LoadProjectionMatrix(projection);
  RB_BeginDebugLines();
  MatrixIdentity(identity);
  // This load has to follow RB_BeginDebugLines, which sets the view's world matrix and would put
  // the pixel coordinates into the scene.
  GL_LoadModelViewMatrix(identity);
  ForEachLight([](const interaction_t* interactions, int) {
    DebugColor color;
    LightColor(*interactions->light, color);
    // One rectangle is drawn per light, taken from the first interaction of its run.
    const interaction_t& first = *interactions;
    // Half a pixel inwards puts the lines on pixel centres: a scissor at x = 10 with width 100
    // gives 10.5 and 109.5, the centres of its first and last columns.
    float x0 = first.scissorX + 0.5f, y0 = first.scissorY + 0.5f;
    float x1 = float(first.scissorX + first.scissorWidth) - 0.5f;
    float y1 = float(first.scissorY + first.scissorHeight) - 0.5f;
    const vec3_t corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    for (int k = 0; k < 4; ++k) RB_AddDebugLine(corners[k], corners[(k + 1) % 4], color);
  });
  RB_EndDebugLines();
  GL_PopMatrix();
}

void DrawEntityTransforms() {
  const renderRefdef_t& refdef = backEnd.refdef;
  for (int i = 0; i < refdef.numEntities; ++i) {
    const frameEntity_t& entity = refdef.entities[i];
    const refEntity_t& e = entity.e;
    if (e.reType != RT_MODEL) continue;
    vec3_t corners[8];
    // The local bounds are placed by the entity's axes, so the box turns and scales with the
    // model.
    RB_BoxCorners(entity.localBounds, e.axis, e.origin, corners);
    RB_AddDebugBox(corners, kYellow);
    AddAxes(e.origin, e.axis, kAxisLength);
  }
}

// Each bone as a line from its parent; a parent that does not come before its bone makes it a
// root, so no skeleton from the cgame module can loop.
void DrawSkeleton(const refEntity_t& e) {
  const refSkeleton_t& skeleton = e.skeleton;
  // The count comes from outside the renderer, and the clamp keeps it within the fixed array
  // below; a negative count draws nothing.
  int numBones = std::clamp(int(skeleton.numBones), 0, kMaxSkeletonBones);
  transform_t placed[kMaxSkeletonBones];
  for (int i = 0; i < numBones; ++i) {
    const refBone_t& bone = skeleton.bones[i];
    int parent = bone.parentIndex;
    // Bones are placed in index order, so a parent below i has its transform ready. Bone 3 with
    // parent 1 is joined to it, while a parent of -1, 3 or 7 makes it a root.
    bool hasParent = parent >= 0 && parent < i;
    // A relative bone is given in its parent's space and has to be combined with the parent's
    // placed transform. Bones of an absolute skeleton, and roots, are taken as they stand.
    if (skeleton.type == SK_RELATIVE && hasParent) {
      TransformConcat(bone.t, placed[parent], placed[i]);
    } else {
      placed[i] = bone.t;
    }
    // A root draws no line, but it has been placed above because later bones may hang from it.
    if (!hasParent) continue;
    vec3_t from, to;
    EntityPoint(e, placed[parent].trans, from);
    EntityPoint(e, placed[i].trans, to);
    RB_AddDebugLine(from, to, kWhite);
  }
}

void DrawSkeletons() {
  const renderRefdef_t& refdef = backEnd.refdef;
  for (int i = 0; i < refdef.numEntities; ++i) {
    const refEntity_t& e = refdef.entities[i].e;
    if (e.reType != RT_MODEL) continue;
    // Skeletons of other types hold no bones to draw, so their entities are passed over.
    if (e.skeleton.type != SK_RELATIVE && e.skeleton.type != SK_ABSOLUTE) continue;
    DrawSkeleton(e);
  }
}

}  // namespace

void RB_RenderDebugUtils() {
  GL_LogComment("--- RB_RenderDebugUtils ---\n");
  bool lights = r_showLightTransforms->integer != 0 || r_showShadowLod->integer != 0;
  bool interactions = r_showLightInteractions->integer != 0;
  bool entities = r_showEntityTransforms->integer != 0;
  bool skeletons = r_showSkeleton->integer != 0;
  bool scissors = r_showLightScissors->integer != 0;
  bool probes = r_showCubeProbes.Get() != 0;
  bool grid = r_showLightGrid->integer != 0;
  bool nodes = r_showBspNodes->integer != 0;
  // With every setting off the function leaves before RB_BeginDebugLines, so the tessellator's
  // batch and the matrices stay untouched.
  if (!lights && !interactions && !entities && !skeletons && !scissors && !probes && !grid &&
      !nodes) {
    return;
  }
  // The batch is opened even if only the scissors, probes, grid or nodes are wanted; closing it
  // empty draws nothing.
  RB_BeginDebugLines();
  if (lights) DrawLightTransforms();
  if (interactions) DrawLightInteractions();
  if (entities) DrawEntityTransforms();
  if (skeletons) DrawSkeletons();
  // The scissors are in window pixels: the world's lines are drawn before the projection changes.
  RB_EndDebugLines();
  if (scissors) DrawLightScissors();
  // This needs the line batch closed, since it fills the same tessellator stream with its cubes
  // and then opens a batch for its marks.
  if (probes) RB_DrawCubeProbes();
  if (grid || nodes) {
    // A new batch also reloads the view's world matrix, which the scissors replaced with identity.
    RB_BeginDebugLines();
    if (grid) RB_DrawLightGrid();
    if (nodes) RB_DrawBspNodes();
    RB_EndDebugLines();
  }
  GL_CheckErrors(__FILE__, __LINE__);
}
