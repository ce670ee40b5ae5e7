/*
 * Draws the view's lit interactions light by light, either plainly within each light's scissor or
 * after rendering that light's shadow maps. Both paths share DrawLitInteractions, which follows
 * the light's linked interactions and merges neighbours of the same entity and shader into one
 * tessellator batch. The current light, entity and orientation go through backEnd, and the light's
 * matrices are redone at each entity change.
 */
#include "engine/renderer/backend/view/LightPasses.h"

#include <cmath>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/view/LightEntitySetup.h"
#include "engine/renderer/backend/view/LightingPass.h"
#include "engine/renderer/backend/view/ShadowMaps.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kLitInteraction = 1;  // bit 0 of an interaction's type
// Squeezes depth-hacked entities into the nearest 0.3 of the depth range: a depth of 0.9 is
// written as 0.27, ahead of most of the world.
constexpr double kDepthHackFar = 0.3;

enum class LightPath { Plain, ShadowMapped };

// The running batch of one light: its entity (null for the world) and surface shader.
struct LightBatch {
  const frameEntity_t* entity = nullptr;
  const shader_t* shader = nullptr;
  // Needed beside entity, whose null means the world as well as no batch yet; without it a leading
  // world surface would skip SwitchEntity.
  bool begun = false;
  // Mirrors the GL depth range, which is expected to be 0..1 when a light starts.
  bool depthHacked = false;
};

// The orientation has to be in place first: both the model-view load and RB_SetupLightForEntity
// read it from backEnd.
void SwitchEntity(LightBatch& batch, trRefLight_t& light, const frameEntity_t* entity) {
  batch.entity = entity;
  backEnd.currentEntity = entity != nullptr ? entity : &rendererGlobals.worldEntity;
  if (entity == nullptr) {
    RB_UseWorldOrientation();
  } else {
    RB_RotateForEntity(*entity, backEnd.orientation);
  }
  GL_LoadModelViewMatrix(backEnd.orientation.modelViewMatrix);
  const bool hacked = entity != nullptr && (entity->e.renderFlags & RF_DEPTHHACK) != 0;
  if (hacked != batch.depthHacked) {
    glDepthRange(0, hacked ? kDepthHackFar : 1);
    batch.depthHacked = hacked;
  }
  RB_SetupLightForEntity(light, entity);
}

// Draws the lit interactions of the light whose list starts at first, one batch per run of the
// same entity and surface shader.
void DrawLitInteractions(interaction_t* first, LightPath path) {
  trRefLight_t& light = *first->light;
  backEnd.currentLight = &light;
  const bool shadowMapped = path == LightPath::ShadowMapped;
  LightBatch batch;
  const interaction_t* last = nullptr;
  for (interaction_t* interaction = first; interaction != nullptr;
       interaction = interaction->next) {
    shader_t* shader = interaction->shader;
    if ((interaction->type & kLitInteraction) == 0 || !shader->interactLight) continue;
    // Every form of the world entity becomes null, so world surfaces compare equal and can batch
    // together.
    const frameEntity_t* entity = IsWorldEntity(interaction->entity) ? nullptr : interaction->entity;
    // Only neighbours merge: shaders A, A, B, A on one entity make three batches.
    if (batch.begun && entity == batch.entity && shader == batch.shader) {
      if (shadowMapped) {
        GL_LogComment("----- Batching Light Interaction: %i -----\n", RB_InteractionIndex(interaction));
      }
    } else {
      if (shadowMapped) {
        GL_LogComment("----- Beginning Light Interaction: %i -----\n", RB_InteractionIndex(interaction));
      } else if (!batch.begun) {
        GL_LogComment("----- Rendering new light -----\n");
      }
      // The waiting batch must be drawn before SwitchEntity replaces the matrices it depends on.
      Tess_End();
      Tess_Begin(Tess_StageIteratorLighting, shader, light.shader, shadowMapped && light.inverse,
                 -1, 0);
      // A change of shader alone keeps the entity's matrices.
      if (!batch.begun || entity != batch.entity) SwitchEntity(batch, light, entity);
      batch.begun = true;
      batch.shader = shader;
    }
    Tess_Surface(interaction->surface);
    last = interaction;
  }
  // Draws the last run, which no following interaction flushes.
  Tess_End();
  if (shadowMapped && last != nullptr) {
    GL_LogComment("----- Last Interaction: %i -----\n", RB_InteractionIndex(last));
  }
  if (batch.depthHacked) glDepthRange(0, 1);
}

}  // namespace

void RB_RenderInteractions() {
  for (interaction_t* first = RB_NextLightInteractions(nullptr); first != nullptr;
       first = RB_NextLightInteractions(first)) {
    // The light's first interaction supplies the scissor for all of its draws.
    GL_Scissor(first->scissorX, first->scissorY, first->scissorWidth, first->scissorHeight);
    DrawLitInteractions(first, LightPath::Plain);
  }
  backEnd.currentLight = nullptr;
}

void RB_RenderInteractionsShadowMapped() {
  // Shadow maps clear to the farthest depth: under EVSM to its moments, whose squared negative
  // one (all but 0) the clear's alpha of 1 only widens.
  if (glConfigExt.shadowingMode == kEvsmShadowingMode) {
    // For an exponent c, depth 1 warps to e^c and -e^-c, and the middle value is the square of the
    // first. With c = 5 that is about 148.4, 22026 and -0.0067.
    GL_ClearColor(std::exp(kEVSMExponent), std::exp(2 * kEVSMExponent), -std::exp(-kEVSMExponent));
  } else {
    GL_ClearColor(1, 1, 1);
  }
  for (interaction_t* first = RB_NextLightInteractions(nullptr); first != nullptr;
       first = RB_NextLightInteractions(first)) {
    trRefLight_t& light = *first->light;
    backEnd.currentLight = &light;
    // The maps are rendered before the lighting pass that reads them is set up, and both finish
    // for one light before the next begins.
    RB_RenderShadowMapSides(light, first);
    RB_SetupLightingPass(light, first);
    DrawLitInteractions(first, LightPath::ShadowMapped);
  }
  // Puts black back so later clears do not use the shadow maps' value.
  GL_ClearColor(0, 0, 0);
  backEnd.currentLight = nullptr;
}
