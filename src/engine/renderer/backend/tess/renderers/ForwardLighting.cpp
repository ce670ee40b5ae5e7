/*
 * Draws one light's contribution to a batch. The iterator sets up the batch and its blending, then
 * pairs the active surface stages with the light shader's active XY attenuation stages. Each
 * pair's colour and attenuation matrix travel in a ForwardLightPass to the drawing function for
 * the light's type. Those functions start with BeginLightStage, which binds the program before
 * uniforms are set, then add their own light and shadow inputs and draw. Texture matrices and
 * colours pass through tess.svars, so they must be computed before the steps that read them.
 */
#include "engine/renderer/backend/tess/renderers/ForwardLighting.h"

#include <algorithm>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/Settings.h"

namespace {

// The highest index into the five-entry sampler tables of the directional light. The shadow maps
// take units 5 to 9 and the clip maps 10 to 14, so a sixth shadow map would collide with the first
// clip map.
constexpr int kMaxSunSplits = 4;

// Uses units 0 and 1, and unit 2 only when a material map is wanted; the light's own maps start at
// unit 3. A lightmap stage leaves the texture matrix unset.
template <typename Program>
void BindSurfaceMaps(Program& program, const shaderStage_t& stage, const StageInputs& inputs,
                     bool materialMap) {
  program.u_DiffuseMap::SetValueBindless(GL_BindTextureBundle(0, &stage.bundles[TB_COLORMAP]));
  if (stage.type != stageKind_t::LIGHTMAP) {
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  }
  program.u_NormalMap::SetValueBindless(GL_BindToTMU(1, NormalMapOf(stage)));
  // Without a scale of its own the normal map is taken as it is: a zero scale has no direction.
  if (!SetNormalScale(program, stage, inputs)) program.u_NormalScale::SetValue(1.0f, 1.0f, 1.0f);
  if (stage.useSpecularMapping) SetSpecularExponent(program, stage, inputs.operands);
  if (materialMap) {
    program.u_MaterialMap::SetValueBindless(
        GL_BindToTMU(2, BundleImageOr(stage, TB_MATERIALMAP, rendererGlobals.blackImage)));
  }
}

// What every light type does alike: the permutation, the stage's colour, relief, transforms and
// maps, the light's colour, strength and attenuation. True when the light is drawn with its shadow
// maps, which the caller binds.
template <typename Program>
bool BeginLightStage(Program& program, const shaderStage_t& stage, const ForwardLightPass& pass,
                     bool materialMap) {
  const trRefLight_t& light = *pass.light;
  // One answer drives both the shadowing macro and the return value, so the caller binds shadow
  // maps exactly when the selected permutation was asked for them.
  const bool shadows = RB_LightCastsShadowMaps(light);
  // The macros choose the permutation that BindProgram binds, so they are all set before it, and
  // the uniforms, which go to the bound program, after it.
  Tess_SelectVertexDeforms(program);
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(stage.heightMapInNormalMap);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(stage.useReliefMapping);
  program.GLCompileMacro_USE_SHADOWING::SetEnabled(shadows);
  program.BindProgram(stage.deformVariant);

  const StageInputs inputs = Tess_StageInputs();
  SetStageColor(program, stage, ModulatedColorGen(stage.rgbGen), false, 1.0f);
  SetReliefMapping(program, stage, 15, inputs.operands);
  const float* eye = backEnd.viewParms.camera.origin;
  program.u_ViewOrigin::SetValue(eye[0], eye[1], eye[2]);
  program.u_LightColor::SetValue(pass.color[0], pass.color[1], pass.color[2]);
  program.u_LightRadius::SetValue(light.radius);
  program.u_LightScale::SetValue(light.scale);
  program.u_LightAttenuationMatrix::SetValue(false, pass.attenuationMatrix);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  BindSurfaceMaps(program, stage, inputs, materialMap);
  return shadows;
}

// The XY map changes with each attenuation stage of the light shader, while the Z map comes from
// the falloff stage, which stays the same for the whole batch.
template <typename Program>
void BindAttenuationMaps(Program& program, const ForwardLightPass& pass) {
  program.u_AttenuationMapXY::SetValueBindless(
      GL_BindTextureBundle(3, &pass.attenuationStage->bundles[TB_COLORMAP]));
  program.u_AttenuationMapZ::SetValueBindless(
      GL_BindTextureBundle(4, &pass.falloffStage->bundles[TB_COLORMAP]));
}

template <typename Program>
void SetShadowFilter(Program& program, int resolution) {
  // The size of one texel in texture coordinates: a resolution of 1024 gives 1/1024. The lower
  // bound of 1 keeps a zero resolution from dividing by zero.
  program.u_ShadowTexelSize::SetValue(1.0f / float(std::max(resolution, 1)));
  program.u_ShadowBlur::SetValue(r_shadowBlur->value);
}

// What omni and projective lights set alike; true when shadow maps are to be bound.
template <typename Program>
bool SetPointLight(Program& program, const shaderStage_t& stage, const ForwardLightPass& pass,
                   bool materialMap) {
  const trRefLight_t& light = *pass.light;
  const bool shadows = BeginLightStage(program, stage, pass, materialMap);
  const float* origin = light.entityOrigin;
  program.u_LightOrigin::SetValue(origin[0], origin[1], origin[2]);
  BindAttenuationMaps(program, pass);
  // Shadows imply a lod of at least 0; a negative one would turn into a huge index in the cast.
  if (shadows) SetShadowFilter(program, shadowMapResolutions[std::size_t(light.shadowLod)]);
  return shadows;
}

// The last step for omni and projective lights. The random map takes unit 6, between the shadow
// map on 5 and the clip map on 7, and is bound with or without shadows.
template <typename Program>
void DrawPointLight(Program& program, const char* name) {
  program.u_RandomMap::SetValueBindless(GL_BindToTMU(6, rendererGlobals.randomNormalsImage));
  DrawStage(program, name);
}

}  // namespace

bool RB_LightCastsShadowMaps(const trRefLight_t& light) {
  // A negative lod means that the light has no shadow map. The drawing functions index their
  // resolutions and targets by the lod, relying on this test.
  return glConfigExt.shadowMapping && !light.castsNoShadows && light.shadowLod >= 0;
}

void Render_forwardLighting_DBS_omni(const shaderStage_t& stage, const ForwardLightPass& pass) {
  // Without its program the light type is skipped and the stage draws nothing for it.
  if (gl_forwardLighting_omniXYZShader == nullptr) return;
  GLShader_forwardLighting_omniXYZ& program = *gl_forwardLighting_omniXYZShader;
  // Unlike the other two light types, an omni light binds the material map only for stages with
  // specular mapping.
  if (SetPointLight(program, stage, pass, stage.useSpecularMapping)) {
    const RenderTargetImages& targets = rendererGlobals.renderTargets;
    const int lod = pass.light->shadowLod;
    program.u_ShadowMap::SetValueBindless(GL_BindToTMU(5, targets.shadowCube[lod]));
    program.u_ShadowClipMap::SetValueBindless(GL_BindToTMU(7, targets.shadowClipCube[lod]));
  }
  DrawPointLight(program, "Render_forwardLighting_DBS_omni");
}

void Render_forwardLighting_DBS_proj(const shaderStage_t& stage, const ForwardLightPass& pass) {
  if (gl_forwardLighting_projXYZShader == nullptr) return;
  GLShader_forwardLighting_projXYZ& program = *gl_forwardLighting_projXYZShader;
  if (SetPointLight(program, stage, pass, true)) {
    const RenderTargetImages& targets = rendererGlobals.renderTargets;
    const trRefLight_t& light = *pass.light;
    // Passes all the light's shadow matrices in one call, starting from the first element of the
    // first matrix, so they must lie one after another.
    program.u_ShadowMatrix::SetValue(kLightShadowMatrices, false, &light.shadowMatrices[0][0]);
    program.u_ShadowMap0::SetValueBindless(GL_BindToTMU(5, targets.shadowMap[light.shadowLod]));
    program.u_ShadowClipMap0::SetValueBindless(
        GL_BindToTMU(7, targets.shadowClipMap[light.shadowLod]));
  }
  DrawPointLight(program, "Render_forwardLighting_DBS_proj");
}

// Differs from the point lights in taking its direction from the global sun rather than the light,
// and in binding neither attenuation maps nor the random map. Its shadows are spread over several
// maps, one for each split of the view.
void Render_forwardLighting_DBS_directional(const shaderStage_t& stage,
                                            const ForwardLightPass& pass) {
  if (gl_forwardLighting_directionalSunShader == nullptr) return;
  GLShader_forwardLighting_directionalSun& program = *gl_forwardLighting_directionalSunShader;
  const trRefLight_t& light = *pass.light;
  const bool shadows = BeginLightStage(program, stage, pass, true);
  const float* sun = rendererGlobals.sunDirection;
  program.u_LightDir::SetValue(sun[0], sun[1], sun[2]);
  program.u_ViewMatrix::SetValue(false, backEnd.viewParms.worldOrientation.modelViewMatrix);
  if (shadows) {
    const float* splits = backEnd.viewParms.shadowSplitDistances;
    program.u_ShadowMatrix::SetValue(kLightShadowMatrices, false, &light.shadowMatrices[0][0]);
    program.u_ShadowParallelSplitDistances::SetValue(splits[0], splits[1], splits[2], splits[3]);
    SetShadowFilter(program, sunShadowMapResolutions[std::size_t(light.shadowLod)]);
    const RenderTargetImages& targets = rendererGlobals.renderTargets;
    // The setting is clamped to the tables: 6 becomes 4, and a negative value becomes 0, which
    // still binds the first map.
    const int lastSplit = std::clamp(r_parallelShadowSplits->integer, 0, kMaxSunSplits);
    // Each sampler is a base class of the program. Casting to that base first picks the sampler an
    // entry stands for, so the loop can reach them by index.
    GLUniformSampler* const maps[] = {
        static_cast<u_ShadowMap0*>(&program), static_cast<u_ShadowMap1*>(&program),
        static_cast<u_ShadowMap2*>(&program), static_cast<u_ShadowMap3*>(&program),
        static_cast<u_ShadowMap4*>(&program)};
    GLUniformSampler* const clipMaps[] = {
        static_cast<u_ShadowClipMap0*>(&program), static_cast<u_ShadowClipMap1*>(&program),
        static_cast<u_ShadowClipMap2*>(&program), static_cast<u_ShadowClipMap3*>(&program),
        static_cast<u_ShadowClipMap4*>(&program)};
    // The bound is inclusive: a last split of 2 binds three pairs, shadow maps on units 5, 6 and 7
    // and clip maps on 10, 11 and 12.
    for (int k = 0; k <= lastSplit; ++k) {
      maps[k]->SetValueBindless(GL_BindToTMU(5 + k, targets.sunShadowMap[k]));
      clipMaps[k]->SetValueBindless(GL_BindToTMU(10 + k, targets.sunShadowClipMap[k]));
    }
  }
  DrawStage(program, "Render_forwardLighting_DBS_directional");
}

namespace {

// What the light adds: its attenuation stage's colour, tinted by the light's own colour unless
// the stage took that colour from the light already.
void LightColorOf(const shaderStage_t& attenuationStage, const trRefLight_t& light,
                  float color[3]) {
  const bool fromLight = attenuationStage.rgbGen == colorSource_t::ENTITY ||
                         attenuationStage.rgbGen == colorSource_t::ONE_MINUS_ENTITY;
  for (int c = 0; c < 3; ++c) {
    // A stage colour of 0.5 and a light colour of 0.8 give 0.4; when the stage took its colour
    // from the light it stays 0.5, since a second factor would tint it twice.
    color[c] = tess.svars.color[c] * (fromLight ? 1.0f : light.color[c]);
  }
}

// Blending for one light pass. An ordinary light adds its output to the frame; an inverse one
// scales the frame by one minus its output, so 0.25 over 0.8 leaves 0.6.
uint32_t LightingState(const trRefLight_t& light) {
  // An inverse light takes away what another would add.
  uint32_t state = light.inverse ? GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR
                                 : GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
  // Opaque surfaces are lit where the opaque pass left them, not behind them.
  if (tess.surfaceShader->sort <= float(sortClass_t::OPAQUE)) state |= GLS_DEPTHFUNC_EQUAL;
  return state;
}

void DrawLightStage(const shaderStage_t& stage, ForwardLightPass& pass) {
  switch (pass.light->type) {
    case RL_OMNI:
      Render_forwardLighting_DBS_omni(stage, pass);
      break;
    case RL_DIRECTIONAL:
      Render_forwardLighting_DBS_directional(stage, pass);
      break;
    // Every type other than omni and directional is drawn as a projective light.
    default:
      Render_forwardLighting_DBS_proj(stage, pass);
      break;
  }
}

}  // namespace

void Tess_StageIteratorLighting() {
  const shader_t* surfaceShader = tess.surfaceShader;
  const shader_t* lightShader = tess.lightShader;
  const trRefLight_t* light = backEnd.currentLight;
  if (surfaceShader == nullptr) return;
  GL_LogComment("--- Tess_StageIteratorLighting( %s, %s, %i vertices, %i triangles ) ---\n",
                surfaceShader->name, lightShader != nullptr ? lightShader->name : "",
                int(tessStream.numVertexes), int(tessStream.numIndexes) / 3);
  Tess_BatchSetUp();
  // A light shader without stages (the tiled renderer drops them) lights nothing.
  if (light == nullptr || lightShader == nullptr || lightShader->StageCount() == 0) return;
  GL_State(LightingState(*light));
  if (surfaceShader->polygonOffset) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Has to match the offset the surface was first drawn with, or the equal depth test of opaque
    // surfaces would reject the light. Only the units are scaled by the shader's own amount.
    GL_PolygonOffset(r_offsetFactor->value,
                     r_offsetUnits->value * surfaceShader->polygonOffsetAmount);
  }
  ForwardLightPass pass{};
  pass.light = light;
  // The first stage of the light shader serves as the falloff for every pass, without a test of
  // its type or whether it is active.
  pass.falloffStage = lightShader->stages;
  const StageInputs inputs = Tess_StageInputs();
  // Each surface stage is drawn once per XY attenuation stage: two lit stages under a light shader
  // with three of them make six draws, each blended over the last.
  for (shaderStage_t* stage = tess.stages; stage != tess.stagesEnd; ++stage) {
    if (!Tess_StageIsActive(*stage)) continue;
    // Left in tess.svars for BindSurfaceMaps. The light stage's matrix below goes to a local
    // instead, so the surface's matrices survive the inner loop.
    Tess_ComputeTexMatrices(stage);
    for (const shaderStage_t* p = lightShader->stages; p != lightShader->stagesEnd; ++p) {
      if (p->type != stageKind_t::ATTENUATIONMAP_XY || !Tess_StageIsActive(*p)) continue;
      // Works out the light stage's colour, not the surface's; LightColorOf reads it from
      // tess.svars straight after, so the two calls must stay in this order.
      Tess_ComputeColor(p);
      LightColorOf(*p, *light, pass.color);
      GL_LogComment("--- R_ComputeFinalAttenuation ---\n");
      matrix_t texMatrix;
      R_ComputeBundleTexMatrix(p->bundles[TB_COLORMAP], inputs, texMatrix);
      // Joins the light stage's own texture matrix to the light's attenuation matrix, anew for
      // each stage. Matrix products do not commute, so the operands cannot be swapped.
      MatrixMultiply(texMatrix, light->attenuationMatrix, pass.attenuationMatrix);
      pass.attenuationStage = p;
      if (stage->doForwardLighting) DrawLightStage(*stage, pass);
    }
  }
  // The offset is GL state that outlives the batch; left on, it would shift the depth of whatever
  // is filled next.
  if (surfaceShader->polygonOffset) glDisable(GL_POLYGON_OFFSET_FILL);
}
