// Fog volumes: the fog's colour over the surfaces in a fog of the world, as dense as the fog image
// says for their distance from the eye and their depth below the fog's surface.
#include "engine/renderer/backend/tess/renderers/FogVectors.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

const bspFog_t* FogOfBatch() {
  if (r_noFog->integer != 0 || r_skavFog->integer == 0 || backEnd.projection2D) return nullptr;
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || (backEnd.refdef.flags & RDF_NOWORLDMODEL) != 0) return nullptr;
  // Fog 0 stands for no fog.
  if (tess.fogNum <= 0 || tess.fogNum >= world->numFogs) return nullptr;
  return &world->fogs[tess.fogNum];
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
  R_SetFogVectors(program, *fog);
  program.u_Color::SetValue(fog->color[0], fog->color[1], fog->color[2], fog->color[3]);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  program.u_FogMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.fogImage));
  DrawStage(program, "Render_fog");
}
