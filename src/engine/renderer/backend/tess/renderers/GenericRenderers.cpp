// The generic program's stages: colour maps in 2D and 3D and the lightmap blend stages.
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The batch's index may be negative, past the end of the list or point at an empty slot, and each
// case yields the white image, so the caller always has something to bind. With three lightmaps
// loaded, 0 to 2 can reach the list while -1 and 3 give white.
image_t* LightmapOrWhite(int lightmapNum) {
  const auto& lightmaps = rendererGlobals.lightmaps;
  if (lightmapNum < 0 || size_t(lightmapNum) >= lightmaps.size() ||
      lightmaps[size_t(lightmapNum)] == nullptr) {
    return rendererGlobals.whiteImage;
  }
  return lightmaps[size_t(lightmapNum)];
}

void Render_generic2D(shaderStage_t* stage) {
  // Flat pictures stack in draw order, so depth is neither tested nor written, whatever the stage
  // asks for.
  GL_State((stage->glState & ~GLS_DEPTHMASK_TRUE) | GLS_DEPTHTEST_DISABLE);
  GLShader_generic2D& program = *gl_generic2DShader;
  program.BindProgram(stage->deformVariant);
  SetStageColor(program, *stage, ModulatedColorGen(stage->rgbGen), false, 1.0f);
  SetStandardTransforms(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  program.u_ColorMap::SetValueBindless(GL_BindTextureBundle(0, &stage->bundles[TB_COLORMAP]));
  program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  DrawStage(program, "Render_generic2D");
}

}  // namespace

// The portal iterator calls Render_generic3D directly, so a change made here does not reach portal
// surfaces.
void Render_generic(shaderStage_t* stage) {
  if (backEnd.projection2D) {
    Render_generic2D(stage);
  } else {
    Render_generic3D(stage);
  }
}

void Render_generic3D(shaderStage_t* stage) {
  GL_State(stage->glState);
  GLShader_generic& program =
      Tess_SelectGenericProgram(stage->tcGenEnvironment, stage->tcGenLightmap);
  // The macro selects the program variant, so it is set before BindProgram; the uniforms follow,
  // once that variant is bound.
  program.GLCompileMacro_USE_DEPTH_FADE::SetEnabled(stage->depthFade);
  program.BindProgram(stage->deformVariant);
  if (stage->tcGenEnvironment) {
    // The surface's positions are in the entity's space.
    const orientationr_t& entity = backEnd.orientation;
    program.u_ViewOrigin::SetValue(entity.viewOrigin[0], entity.viewOrigin[1],
                                   entity.viewOrigin[2]);
    program.u_ViewUp::SetValue(entity.axis[2][0], entity.axis[2][1], entity.axis[2][2]);
  }
  // Only colour maps on world surfaces take the map light factor; for the rest the flag is false,
  // style lightmaps included.
  bool colorMap = stage->type == stageKind_t::COLORMAP;
  SetStageColor(program, *stage, ModulatedColorGen(stage->rgbGen), colorMap && tess.bspSurface,
                rendererGlobals.mapLightFactor);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  // The lightmap belongs to the surface, not the stage, so it comes from the batch's number
  // instead of the stage's bundle.
  if (stage->type == stageKind_t::STYLELIGHTMAP) {
    program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, LightmapOrWhite(tess.lightmapNum)));
  } else {
    program.u_ColorMap::SetValueBindless(GL_BindTextureBundle(0, &stage->bundles[TB_COLORMAP]));
  }
  program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  // This test must match the macro set above. Unit 0 holds the colour map, so the depth image goes
  // on unit 1.
  if (stage->depthFade) {
    program.u_DepthScale::SetValue(stage->depthFadeDistance);
    program.u_DepthMap::SetValueBindless(
        GL_BindToTMU(1, rendererGlobals.renderTargets.currentDepth));
  }
  DrawStage(program, "Render_generic3D");
}
