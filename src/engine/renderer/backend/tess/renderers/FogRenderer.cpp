// Fog volumes: the fog's colour over the surfaces in a fog of the world, as dense as the fog image
// says for their distance from the eye and their depth below the fog's surface.
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Where the fog image's distance coordinate starts: its first column is clear.
constexpr float kFogDistanceStart = 1.0f / 512;

const bspFog_t* FogOfBatch() {
  if (r_noFog->integer != 0 || r_skavFog->integer == 0 || backEnd.projection2D) return nullptr;
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || (backEnd.refdef.flags & RDF_NOWORLDMODEL) != 0) return nullptr;
  // Fog 0 stands for no fog.
  if (tess.fogNum <= 0 || tess.fogNum >= world->numFogs) return nullptr;
  return &world->fogs[tess.fogNum];
}

void SetFogVectors(GLShader_fogTarsk3& program, const bspFog_t& fog) {
  const orientationr_t& entity = backEnd.orientation;
  const orientationr_t& camera = backEnd.viewParms.camera;
  const float s = fog.tcScale;
  // The distance along the view axis, in the entity's space.
  const float* modelView = entity.modelViewMatrix;
  vec3_t fromEye;
  VectorSubtract(entity.origin, camera.origin, fromEye);
  program.u_FogDistanceVector::SetValue(
      -s * modelView[2], -s * modelView[6], -s * modelView[10],
      DotProduct(fromEye, camera.axis[0]) * s + kFogDistanceStart);
  if (!fog.hasSurface) {
    program.u_FogDepthVector::SetValue(0.0f, 0.0f, 0.0f, 1.0f);
    program.u_FogEyeT::SetValue(1.0f);
    return;
  }
  // The depth below the fog's surface plane, in the entity's space.
  vec3_t normal;
  for (int axis = 0; axis < 3; ++axis) normal[axis] = DotProduct(fog.surface, entity.axis[axis]);
  const float distance = DotProduct(entity.origin, fog.surface) - fog.surface[3];
  program.u_FogDepthVector::SetValue(normal[0], normal[1], normal[2], distance);
  program.u_FogEyeT::SetValue(distance + DotProduct(normal, entity.viewOrigin));
}

}  // namespace

void Render_fog(shaderStage_t* stage) {
  const bspFog_t* fog = FogOfBatch();
  if (fog == nullptr) return;
  GL_LogComment("--- Render_fog( fogNum = %i, originalBrushNumber = %i ) ---\n", int(tess.fogNum),
                int(fog->originalBrushNumber));
  GL_State(stage->glState);
  GLShader_fogTarsk3& program = *gl_fogTarsk3Shader;
  Tess_SelectVertexDeforms(program);
  program.BindProgram(0);
  SetFogVectors(program, *fog);
  program.u_Color::SetValue(fog->color[0], fog->color[1], fog->color[2], fog->color[3]);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  program.u_FogMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.fogImage));
  DrawStage(program, "Render_fog");
}
