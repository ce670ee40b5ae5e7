// Entity surfaces: a sprite entity is a quad about its origin facing the viewer (or the view
// direction), turned by its rotation; other entity types have no geometry of their own.
#include <cmath>

#include "engine/core/Log.h"
#include "engine/renderer/backend/tess/QuadStamps.h"
#include "engine/renderer/backend/tess/SurfaceEntries.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

constexpr float kMinLength = 0.0001f;

void Tess_SurfaceSprite(const frameEntity_t& entity) {
  GL_LogComment("--- Tess_SurfaceSprite ---\n");
  const refEntity_t& e = entity.e;
  const shader_t* shader = tess.surfaceShader;
  if (shader != nullptr && shader->autoSpriteMode != 0) {
    Log::Warn("RT_SPRITE entity should NOT configure its shader (%s) as autosprite", shader->name);
  }
  const viewParameters_t& view = backEnd.viewParms;
  vec3_t delta;
  VectorSubtract(e.origin, view.camera.origin, delta);
  const float length = VectorLength(delta);
  // A sprite at the eye has no direction to face.
  if (!(length >= kMinLength)) return;

  vec3_t forward;
  if (shader != nullptr && shader->spriteFacesView) {
    VectorCopy(view.camera.axis[0], forward);
  } else {
    VectorScale(delta, 1 / length, forward);
  }
  vec3_t left;
  CrossProduct(view.camera.axis[2], forward, left);
  if (VectorNormalize(left) < kMinLength) VectorSet(left, 1, 0, 0);
  if (e.rotation != 0) {
    vec3_t turned;
    RotatePointAroundVector(turned, forward, left, e.rotation);
    VectorCopy(turned, left);
  }
  vec3_t up;
  CrossProduct(forward, left, up);
  VectorScale(up, e.radius, up);
  VectorScale(left, view.mirrored ? -e.radius : e.radius, left);
  const vec4_t color = {float(e.shaderColor[0]) / 255, float(e.shaderColor[1]) / 255,
                        float(e.shaderColor[2]) / 255, float(e.shaderColor[3]) / 255};
  Tess_AddQuadStampExt(e.origin, left, up, color);
}

}  // namespace

void Tess_SurfaceEntity(const int32_t*) {
  GL_LogComment("--- Tess_SurfaceEntity ---\n");
  const frameEntity_t* entity = backEnd.currentEntity;
  if (entity != nullptr && entity->e.reType == RT_SPRITE) Tess_SurfaceSprite(*entity);
}
