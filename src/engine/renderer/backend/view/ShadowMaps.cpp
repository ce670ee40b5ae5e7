/*
 * Fills each shadow map side of a light in two passes. The first sets up the shadow map and draws
 * the ordinary casters, noting whether any interaction asks for the clip map. The second sets up
 * and clears the clip map and draws into it just when one did. Afterwards a sun split's matrices
 * are stored, a projective light's lookup matrix is built, and the shadow map may be blurred. The
 * passes share the light's matrices, backEnd.orientation and the tessellator, so each batch is
 * flushed before these change.
 */
#include "engine/renderer/backend/view/ShadowMaps.h"

#include <algorithm>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/view/LightEntitySetup.h"
#include "engine/renderer/backend/view/ShadowMapSides.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr uint32_t kNoShadowRenderFlags = RF_DEPTHHACK | RF_NOSHADOW;
// This and the next are bits of an interaction's type, so one with type 6 is drawn in both passes
// and one with type 4 in the clip pass alone.
constexpr int kCasts = 2;
constexpr int kWorldCastsUnderRestriction = 4;
constexpr float kLastOpaqueSort = 4;
// -1..1 to 0..1 on every axis.
constexpr matrix_t kBias = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};

// Whether the interaction may cast into any shadow map, whatever its kind and cube sides.
bool MayCast(const interaction_t& interaction) {
  const frameEntity_t* entity = interaction.entity;
  // The world is let through before its render flags are looked at.
  if (!IsWorldEntity(entity) && (entity->e.renderFlags & kNoShadowRenderFlags) != 0) return false;
  const shader_t& shader = *interaction.shader;
  return !shader.noShadows && shader.sort <= kLastOpaqueSort;
}

// Deformed or alpha-tested casters need their own shader's stages to cast their shape.
bool NeedsOwnShadowBatch(const shader_t& shader) {
  return shader.deformCount > 0 || shader.alphaTested;
}

void UseEntityInLightView(trRefLight_t& light, const frameEntity_t* entity) {
  backEnd.currentEntity = IsWorldEntity(entity) ? &rendererGlobals.worldEntity : entity;
  RB_RotateForEntityInLightView(entity, light, backEnd.orientation);
  GL_LoadModelViewMatrix(backEnd.orientation.modelViewMatrix);
  RB_SetupLightForEntity(light, entity);
}

// Draws the interactions of kind into the side set up, batched by entity and shader; returns
// whether a world interaction under a restricted light asks for the clip map.
bool FillSide(trRefLight_t& light, interaction_t* first, int side, int kind) {
  bool clipWanted = false;
  const frameEntity_t* batchEntity = nullptr;
  const shader_t* batchShader = nullptr;
  const interaction_t* last = nullptr;
  for (interaction_t* i = first; i != nullptr; i = i->next) {
    if (!MayCast(*i)) continue;
    // Noted before the side and kind tests. An interaction with this bit alone would be dropped by
    // the kind test of the first pass, and the clip map would stay empty.
    clipWanted |= (i->type & kWorldCastsUnderRestriction) != 0;
    if (light.type == RL_OMNI && (i->cubeSideBits & (1 << side)) == 0) continue;
    if ((i->type & kind) == 0) continue;
    // For one entity, plain shaders A and B share a batch under A. An alpha-tested C then starts
    // its own, and a plain D after it starts another, since the batch shader is now C.
    const bool joins = last != nullptr && i->entity == batchEntity &&
                       (i->shader == batchShader ||
                        (!NeedsOwnShadowBatch(*i->shader) && !NeedsOwnShadowBatch(*batchShader)));
    if (joins) {
      GL_LogComment("----- Batching Shadow Interaction: %i -----\n", RB_InteractionIndex(i));
    } else {
      GL_LogComment("----- Beginning Shadow Interaction: %i -----\n", RB_InteractionIndex(i));
      // Draws the finished batch while its own entity's matrices are still loaded.
      Tess_End();
      Tess_Begin(Tess_StageIteratorShadowFill, i->shader, light.shader, true, -1, 0, false);
      // The first batch always loads the matrices, because setting up the side has changed the
      // light's view. Later ones need it on a change of entity.
      if (last == nullptr || i->entity != batchEntity) UseEntityInLightView(light, i->entity);
      batchEntity = i->entity;
      batchShader = i->shader;
    }
    Tess_Surface(i->surface);
    last = i;
  }
  if (last != nullptr) GL_LogComment("----- Last Interaction: %i -----\n", RB_InteractionIndex(last));
  Tess_End();
  return clipWanted;
}

void KeepSplitMatrices(trRefLight_t& light, int split) {
  // Stored for each split, as the next one overwrites the light's view and projection.
  MatrixMultiply(light.projectionMatrix, light.viewMatrix, light.viewProjectionMatrices[split]);
  // The bias acts last and turns clip coordinates into texture coordinates: -1 becomes 0, 0.5
  // becomes 0.75.
  MatrixMultiply(kBias, light.viewProjectionMatrices[split], light.shadowMatrices[split]);
}

// Blurs the side's map through its second image and back, where start-up made one.
void BlurSide(const trRefLight_t& light, int side) {
  if (r_softShadowsPP->integer == 0 || light.type == RL_OMNI || gl_blurShader == nullptr) return;
  const bool sun = light.type == RL_DIRECTIONAL;
  // The EVSM sun map is a depth image.
  if (sun && glConfigExt.shadowingMode == kEvsmShadowingMode && r_evsmPostProcess->integer != 0)
    return;
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  const int index = sun ? side : light.shadowLod;
  image_t* map = (sun ? targets.sunShadowMap : targets.shadowMap)[index];
  // The second images lie in the same array, kShadowMapLevels past the maps they serve.
  image_t* target = (sun ? targets.sunShadowMap : targets.shadowMap)[index + kShadowMapLevels];
  if (target == nullptr) return;
  FBO* fbo = (sun ? rendererGlobals.fbos.sunShadowMap : rendererGlobals.fbos.shadowMap)[index];

  R_BindFBO(fbo);
  GL_Viewport(0, 0, fbo->width, fbo->height);
  GL_Scissor(0, 0, fbo->width, fbo->height);
  GL_Cull(CT_TWO_SIDED);
  GL_State(GLS_DEPTHTEST_DISABLE);
  GLShader_blur& blur = *gl_blurShader;
  blur.BindProgram(0);
  blur.u_DeformMagnitude::SetValue(1.0f);
  blur.u_TexScale::SetValue(1.0f / float(fbo->width), 1.0f / float(fbo->height));
  // Neither pass reads the image it draws into, and the second ends in map, so the result is where
  // the lighting looks for it.
  image_t* const passes[2][2] = {{map, target}, {target, map}};
  for (int pass = 0; pass < 2; ++pass) {
    R_AttachFBOTexture2D(GL_TEXTURE_2D, passes[pass][1]->glTexture);
    if (pass == 0 && r_checkGLErrors->integer > 0) R_CheckFBO(fbo);
    glClear(GL_COLOR_BUFFER_BIT);
    blur.u_Horizontal::SetValue(pass == 0);
    blur.u_ColorMap::SetValueBindless(GL_BindToTMU(0, passes[pass][0]));
    RB_QuadPass(blur, 0, 0, fbo->width, fbo->height);
  }
}

int SideCount(const trRefLight_t& light) {
  switch (light.type) {
    case RL_OMNI:
      return kShadowCubeSides;
    case RL_DIRECTIONAL:
      // Settings of 0 or less give one map, and higher ones stop at the number of matrices a light
      // can hold.
      return std::clamp(r_parallelShadowSplits->integer + 1, 1, kLightShadowMatrices);
    default:
      return 1;
  }
}

}  // namespace

void RB_RenderShadowMapSides(trRefLight_t& light, interaction_t* first) {
  backEnd.currentLight = &light;
  const int sides = SideCount(light);
  for (int side = 0; side < sides; ++side) {
    // A light without shadows is still made the current light, but its matrices stay as they were.
    if (light.castsNoShadows || light.shadowLod < 0) {
      GL_LogComment("----- Skipping shadowCube side: %i -----\n", side);
      continue;
    }
    BackEndCounters& pc = backEnd.pc;
    const int drawsBefore = pc.drawElements + pc.multiDrawElements;
    RB_SetupShadowMapSide(light, first, side, false);
    // The lighting reads the clip map beside the shadow map: a side without clip casters clears
    // it, so that nothing left there from another light shadows this one.
    const bool clipCasters = FillSide(light, first, side, kCasts);
    // Sets up the same view and projection again, so the clip map lines up with the shadow map.
    RB_SetupShadowMapSide(light, first, side, true);
    if (clipCasters) FillSide(light, first, side, kWorldCastsUnderRestriction);
    ++pc.shadowSides;
    // Adds what both passes drew since drawsBefore. The blur comes later, so its quads are not
    // counted as shadow draws.
    pc.shadowDraws += pc.drawElements + pc.multiDrawElements - drawsBefore;
    if (light.type == RL_DIRECTIONAL) KeepSplitMatrices(light, side);
    // The forward lighting reads a projective map through the first shadow matrix.
    if (light.type == RL_PROJ) RB_ProjectiveShadowMatrix(light, light.shadowMatrices[0]);
    // Last, as it attaches other images and changes the viewport; the next side's set-up binds its
    // own again. The clip map is left unblurred.
    if (!light.inverse) BlurSide(light, side);
  }
}
