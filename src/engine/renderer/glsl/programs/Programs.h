// The catalogue of GLSL programs: one class GLShader_<program> per program the renderer draws or
// computes with, made of the program record (GLShader), one base per uniform (and the uniform
// block u_Lights), GLDeformStage where the program takes vertex deforms, and one base per compile
// macro. The base order fixes the uniform list and the macro bits, which name the program cache
// files: never reorder a row's bases.
//
// Each program is reached through its global pointer, null while the program does not exist in
// the current shader set (GLSL_CreateShaders decides which do). Main thread, or the render thread
// while it holds the GL context.
#pragma once

#include <span>
#include <string>

#include "engine/renderer/glsl/CompileMacros.h"
#include "engine/renderer/glsl/GLShader.h"
#include "engine/renderer/glsl/SamplerUnits.h"
#include "engine/renderer/glsl/Uniforms.h"

// What a program class passes to the program record, besides its bases.
struct GLProgramInfo {
  // Made from the row's first argument with #, so it matches the class and the pointer:
  // forwardLighting_projXYZ gives GLShader_forwardLighting_projXYZ and
  // gl_forwardLighting_projXYZShader. It has to be unique in the table, because two rows with one
  // name would define the same class twice. The main shader name need not be unique: generic2D,
  // generic and genericMaterial are three programs made from "generic".
  const char* name;
  // Names the GLSL files: "<main>_vp.glsl" and "_fp.glsl", or "<main>_cp.glsl".
  const char* mainShaderName;
  // ATTR_ bits joined with |, handed on to the record unchanged. A row must give a value even for
  // a compute program, which has no vertex stage to read attributes; the four compute rows pass
  // kPosition. The tests compare the whole mask, so adding an attribute to a row also means
  // changing the expected table in test_Catalogue.cpp.
  int requiredAttributes;
  ShaderStages stages;
  // A variant drawn by the material system, whose non-global uniforms live in its buffer.
  bool materialVariant;
  // Texture units of the samplers, set in each linked permutation.
  std::span<const SamplerUnit> samplerUnits;
  // Defines every permutation gets.
  const char* fixedMacros;
};

// A program class: the record first, then each base registering itself in base order.
template <typename... Bases>
class GLProgram : public GLShader, public Bases... {
 public:
  // Appends to what the caller's string already holds and clears nothing, so the fixed define can
  // share a string with other macros. The blank at the end of a define such as "LIGHT_PROJ " is
  // part of it: without it, the next name appended would run into this one and neither would be
  // recognisable. The pointer must not be null, since adding a null pointer to a std::string is
  // undefined.
  void AppendCompileMacros(std::string& macros) const override { macros += fixedMacros_; }
  // Hands the row's list to GLSL_SetSamplerUnits for one linked permutation. In GL a sampler
  // without a binding in its text is on unit 0 after a link, so this has to follow the link of
  // each program object, and a relink undoes it. Left out, such samplers would all read unit 0,
  // and samplers of different types sharing a unit make a draw call fail with
  // GL_INVALID_OPERATION. The list belongs to the row, not to the main shader name, so generic and
  // genericMaterial each bring their own.
  void SetSamplerUnits(const ShaderProgram& program) const override {
    GLSL_SetSamplerUnits(program, samplerUnits_);
  }

 protected:
  // C++ builds bases in the order the class declares them, so GLShader is complete before the
  // first of Bases registers in it. A base's place in the record's lists follows from the row: in
  // lightMapping, USE_BSP_SURFACE comes first and gets bit 0, the two model macros get bits 1 and
  // 2, USE_DELUXE_MAPPING gets bit 3. The two fields are set last, so a base's constructor can't
  // rely on them, nor can it reach the overrides of this class: virtual calls made while a base is
  // being built don't get that far.
  explicit GLProgram(const GLProgramInfo& info)
      : GLShader(info.name, info.mainShaderName, info.requiredAttributes, info.stages,
                 info.materialVariant),
        Bases(this)...,
        samplerUnits_(info.samplerUnits),
        fixedMacros_(info.fixedMacros) {}

 private:
  // A view of the row's array with no copy made, so the array must outlive the program object.
  // Compute rows that sample nothing pass SamplerUnits::none, whose length is zero and whose data
  // pointer is null; loop over the size and don't read a first element unasked.
  std::span<const SamplerUnit> samplerUnits_;
  // Just the pointer is kept. The rows pass string literals, which last as long as the process; a
  // text built at run time would have to be kept alive elsewhere.
  const char* fixedMacros_;
};

namespace GLSLPrograms {

// GLSL_DECLARE_PROGRAM writes GLSLPrograms:: in front of a row's third and fourth arguments, so a
// row must give one single name from this namespace. An expression such as kPosition | kSurface
// would get the prefix on its first name alone, and the second would be looked up outside the
// namespace, where it is not found. A new combination of attributes or stages therefore needs a
// constant of its own here.
constexpr int kPosition = ATTR_POSITION;
// Taken by lighttile and cameraEffects, which need ATTR_TEXCOORD but not ATTR_QTANGENT.
constexpr int kPositionTexCoord = ATTR_POSITION | ATTR_TEXCOORD;
// Taken by the two fogTarsk3 rows. They leave out ATTR_TEXCOORD and, to match, list no
// u_TextureMatrix among their bases.
constexpr int kPositionQTangent = ATTR_POSITION | ATTR_QTANGENT;
// The union of the two masks above. The rows with GLDeformStage use this one, kLitSurface or
// kPositionQTangent, so a program with vertex deforms has ATTR_QTANGENT in each case; keep that
// when adding one. The liquid rows use this mask without taking deforms.
constexpr int kSurface = ATTR_POSITION | ATTR_TEXCOORD | ATTR_QTANGENT;
// Used by lightMapping and lightMappingMaterial, the two rows that ask for ATTR_COLOR. It builds
// on kSurface, so an attribute added there becomes required here too.
constexpr int kLitSurface = kSurface | ATTR_COLOR;
// One constant covers both stages, since no row has a vertex stage without a fragment stage. The
// tests rely on this pairing: they decide whether a program should have an _fp.glsl file by asking
// for its vertex stage.
constexpr auto VF = ShaderStages::VERTEX_FRAGMENT;
// Used by clearSurfaces, processSurfaces, depthReduction and cull. Such a program has neither a
// vertex nor a fragment stage; its one text is the _cp.glsl file, and it is dispatched, not drawn.
constexpr auto CP = ShaderStages::COMPUTE;
}  // namespace GLSLPrograms

namespace SamplerUnits {
// The compute programs that sample nothing.
inline constexpr std::span<const SamplerUnit> none{};
}  // namespace SamplerUnits

// The macros of the vertex fetch of models: bones or two interpolated frames.
#define GLSL_MODEL_MACROS GLCompileMacro_USE_VERTEX_SKINNING, GLCompileMacro_USE_VERTEX_ANIMATION

// X(program, main shader name, required attributes, stages, material variant, sampler units,
//   fixed macros, bases...), in the order the shader set creates them.
// clang-format off
#define GLSL_PROGRAMS(X) \
  X(generic2D, "generic", kSurface, VF, false, SamplerUnits::generic2D, "GENERIC_2D ", \
    u_ColorMap, u_DepthMap, u_TextureMatrix, u_AlphaThreshold, u_ModelMatrix, \
    u_ModelViewProjectionMatrix, u_ColorModulate, u_Color, u_DepthScale, GLDeformStage) \
  X(generic, "generic", kSurface, VF, false, SamplerUnits::generic, "", \
    u_ColorMap, u_DepthMap, u_TextureMatrix, u_ViewOrigin, u_ViewUp, u_AlphaThreshold, \
    u_ModelMatrix, u_ModelViewProjectionMatrix, u_ColorModulate, u_Color, u_Bones, \
    u_VertexInterpolation, u_DepthScale, u_ProfilerZero, u_ProfilerRenderSubGroups, \
    GLDeformStage, GLSL_MODEL_MACROS, GLCompileMacro_USE_TCGEN_ENVIRONMENT, \
    GLCompileMacro_USE_TCGEN_LIGHTMAP, GLCompileMacro_USE_DEPTH_FADE) \
  X(lightMapping, "lightMapping", kLitSurface, VF, false, SamplerUnits::lightMapping, "", \
    u_DiffuseMap, u_NormalMap, u_HeightMap, u_MaterialMap, u_LightMap, u_DeluxeMap, u_GlowMap, \
    u_EnvironmentMap0, u_EnvironmentMap1, u_LightGrid1, u_LightGrid2, u_LightTiles, \
    u_TextureMatrix, u_SpecularExponent, u_ColorModulate, u_Color, u_AlphaThreshold, \
    u_ViewOrigin, u_ModelMatrix, u_ModelViewProjectionMatrix, u_LightFactor, u_Bones, \
    u_VertexInterpolation, u_ReliefDepthScale, u_ReliefOffsetBias, u_NormalScale, \
    u_EnvironmentInterpolation, u_LightGridOrigin, u_LightGridScale, u_numLights, u_Lights, \
    u_ProfilerZero, u_ProfilerRenderSubGroups, GLDeformStage, GLCompileMacro_USE_BSP_SURFACE, \
    GLSL_MODEL_MACROS, GLCompileMacro_USE_DELUXE_MAPPING, GLCompileMacro_USE_GRID_LIGHTING, \
    GLCompileMacro_USE_GRID_DELUXE_MAPPING, GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, \
    GLCompileMacro_USE_RELIEF_MAPPING, GLCompileMacro_USE_REFLECTIVE_SPECULAR, \
    GLCompileMacro_USE_PHYSICAL_MAPPING) \
  X(genericMaterial, "generic", kSurface, VF, true, SamplerUnits::genericMaterial, "", \
    u_ColorMap, u_DepthMap, u_TextureMatrix, u_ViewOrigin, u_ViewUp, u_AlphaThreshold, \
    u_ModelMatrix, u_ModelViewProjectionMatrix, u_ColorModulate, u_Color, u_DepthScale, \
    u_ShowTris, u_MaterialColour, u_ProfilerZero, u_ProfilerRenderSubGroups, GLDeformStage, \
    GLCompileMacro_USE_TCGEN_ENVIRONMENT, GLCompileMacro_USE_TCGEN_LIGHTMAP, \
    GLCompileMacro_USE_DEPTH_FADE) \
  X(lightMappingMaterial, "lightMapping", kLitSurface, VF, true, \
    SamplerUnits::lightMappingMaterial, "", \
    u_DiffuseMap, u_NormalMap, u_HeightMap, u_MaterialMap, u_LightMap, u_DeluxeMap, u_GlowMap, \
    u_EnvironmentMap0, u_EnvironmentMap1, u_LightGrid1, u_LightGrid2, u_LightTiles, \
    u_TextureMatrix, u_SpecularExponent, u_ColorModulate, u_Color, u_AlphaThreshold, \
    u_ViewOrigin, u_ModelMatrix, u_ModelViewProjectionMatrix, u_LightFactor, u_ReliefDepthScale, \
    u_ReliefOffsetBias, u_NormalScale, u_EnvironmentInterpolation, u_LightGridOrigin, \
    u_LightGridScale, u_numLights, u_Lights, u_ShowTris, u_MaterialColour, u_ProfilerZero, \
    u_ProfilerRenderSubGroups, GLDeformStage, GLCompileMacro_USE_BSP_SURFACE, \
    GLCompileMacro_USE_DELUXE_MAPPING, GLCompileMacro_USE_GRID_LIGHTING, \
    GLCompileMacro_USE_GRID_DELUXE_MAPPING, GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, \
    GLCompileMacro_USE_RELIEF_MAPPING, GLCompileMacro_USE_REFLECTIVE_SPECULAR, \
    GLCompileMacro_USE_PHYSICAL_MAPPING) \
  X(clearSurfaces, "clearSurfaces", kPosition, CP, false, SamplerUnits::none, "", u_Frame) \
  X(processSurfaces, "processSurfaces", kPosition, CP, false, SamplerUnits::none, "", \
    u_Frame, u_ViewID, u_SurfaceCommandsOffset) \
  X(depthReduction, "depthReduction", kPosition, CP, false, SamplerUnits::depthReduction, "", \
    u_ViewWidth, u_ViewHeight, u_InitialDepthLevel) \
  X(cull, "cull", kPosition, CP, false, SamplerUnits::none, "", \
    u_Frame, u_ViewID, u_TotalDrawSurfs, u_SurfaceCommandsOffset, u_Frustum, \
    u_UseFrustumCulling, u_UseOcclusionCulling, u_CameraPosition, u_ModelViewMatrix, \
    u_FirstPortalGroup, u_TotalPortals, u_ViewWidth, u_ViewHeight, u_P00, u_P11) \
  X(forwardLighting_projXYZ, "forwardLighting", kSurface, VF, false, \
    SamplerUnits::forwardLighting_projXYZ, "LIGHT_PROJ ", \
    u_DiffuseMap, u_NormalMap, u_MaterialMap, u_AttenuationMapXY, u_AttenuationMapZ, \
    u_ShadowMap0, u_ShadowClipMap0, u_RandomMap, u_HeightMap, u_TextureMatrix, \
    u_SpecularExponent, u_AlphaThreshold, u_ColorModulate, u_Color, u_ViewOrigin, \
    u_LightOrigin, u_LightColor, u_LightRadius, u_LightScale, u_LightAttenuationMatrix, \
    u_ShadowTexelSize, u_ShadowBlur, u_ShadowMatrix, u_ModelMatrix, \
    u_ModelViewProjectionMatrix, u_Bones, u_VertexInterpolation, u_ReliefDepthScale, \
    u_ReliefOffsetBias, u_NormalScale, GLDeformStage, GLSL_MODEL_MACROS, \
    GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, GLCompileMacro_USE_RELIEF_MAPPING, \
    GLCompileMacro_USE_SHADOWING) \
  X(forwardLighting_omniXYZ, "forwardLighting", kSurface, VF, false, \
    SamplerUnits::forwardLighting_omniXYZ, "", \
    u_DiffuseMap, u_NormalMap, u_MaterialMap, u_AttenuationMapXY, u_AttenuationMapZ, \
    u_ShadowMap, u_ShadowClipMap, u_RandomMap, u_HeightMap, u_TextureMatrix, \
    u_SpecularExponent, u_AlphaThreshold, u_ColorModulate, u_Color, u_ViewOrigin, \
    u_LightOrigin, u_LightColor, u_LightRadius, u_LightScale, u_LightAttenuationMatrix, \
    u_ShadowTexelSize, u_ShadowBlur, u_ModelMatrix, u_ModelViewProjectionMatrix, u_Bones, \
    u_VertexInterpolation, u_ReliefDepthScale, u_ReliefOffsetBias, u_NormalScale, \
    GLDeformStage, GLSL_MODEL_MACROS, GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, \
    GLCompileMacro_USE_RELIEF_MAPPING, GLCompileMacro_USE_SHADOWING) \
  X(forwardLighting_directionalSun, "forwardLighting", kSurface, VF, false, \
    SamplerUnits::forwardLighting_directionalSun, "LIGHT_DIRECTIONAL ", \
    u_DiffuseMap, u_NormalMap, u_MaterialMap, u_ShadowMap0, u_ShadowMap1, u_ShadowMap2, \
    u_ShadowMap3, u_ShadowMap4, u_ShadowClipMap0, u_ShadowClipMap1, u_ShadowClipMap2, \
    u_ShadowClipMap3, u_ShadowClipMap4, u_HeightMap, u_TextureMatrix, u_SpecularExponent, \
    u_AlphaThreshold, u_ColorModulate, u_Color, u_ViewOrigin, u_LightDir, u_LightColor, \
    u_LightRadius, u_LightScale, u_LightAttenuationMatrix, u_ShadowTexelSize, u_ShadowBlur, \
    u_ShadowMatrix, u_ShadowParallelSplitDistances, u_ModelMatrix, u_ViewMatrix, \
    u_ModelViewProjectionMatrix, u_Bones, u_VertexInterpolation, u_ReliefDepthScale, \
    u_ReliefOffsetBias, u_NormalScale, GLDeformStage, GLSL_MODEL_MACROS, \
    GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, GLCompileMacro_USE_RELIEF_MAPPING, \
    GLCompileMacro_USE_SHADOWING) \
  X(depthtile1, "depthtile1", kPosition, VF, false, SamplerUnits::depthtile1, "", \
    u_DepthMap, u_ModelViewProjectionMatrix, u_zFar) \
  X(depthtile2, "depthtile2", kPosition, VF, false, SamplerUnits::depthtile2, "", \
    u_DepthMap, u_ModelViewProjectionMatrix) \
  X(lighttile, "lighttile", kPositionTexCoord, VF, false, SamplerUnits::lighttile, "", \
    u_DepthMap, u_Lights, u_numLights, u_lightLayer, u_ModelMatrix, u_zFar) \
  X(reflection, "reflection_CB", kSurface, VF, false, SamplerUnits::reflection, "", \
    u_ColorMapCube, u_NormalMap, u_HeightMap, u_TextureMatrix, u_ViewOrigin, u_ModelMatrix, \
    u_ModelViewProjectionMatrix, u_Bones, u_ReliefDepthScale, u_ReliefOffsetBias, \
    u_NormalScale, u_VertexInterpolation, u_CameraPosition, GLDeformStage, GLSL_MODEL_MACROS, \
    GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, GLCompileMacro_USE_RELIEF_MAPPING) \
  X(reflectionMaterial, "reflection_CB", kSurface, VF, true, SamplerUnits::reflectionMaterial, \
    "", u_ColorMapCube, u_NormalMap, u_HeightMap, u_TextureMatrix, u_ViewOrigin, u_ModelMatrix, \
    u_ModelViewProjectionMatrix, u_ReliefDepthScale, u_ReliefOffsetBias, u_NormalScale, \
    u_CameraPosition, GLDeformStage, GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, \
    GLCompileMacro_USE_RELIEF_MAPPING) \
  X(skybox, "skybox", kPosition, VF, false, SamplerUnits::skybox, "", \
    u_ColorMapCube, u_CloudMap, u_TextureMatrix, u_ViewOrigin, u_CloudHeight, u_UseCloudMap, \
    u_AlphaThreshold, u_ModelMatrix, u_ModelViewProjectionMatrix) \
  X(skyboxMaterial, "skybox", kPosition, VF, true, SamplerUnits::skyboxMaterial, "", \
    u_ColorMapCube, u_CloudMap, u_TextureMatrix, u_ViewOrigin, u_CloudHeight, u_UseCloudMap, \
    u_AlphaThreshold, u_ModelMatrix, u_ModelViewProjectionMatrix) \
  X(fogTarsk3, "fogTarsk3", kPositionQTangent, VF, false, SamplerUnits::fogTarsk3, "", \
    u_FogMap, u_ModelMatrix, u_ModelViewProjectionMatrix, u_Color, u_Bones, \
    u_VertexInterpolation, u_FogDistanceVector, u_FogDepthVector, u_FogEyeT, GLDeformStage, \
    GLSL_MODEL_MACROS) \
  X(fogTarsk3Material, "fogTarsk3", kPositionQTangent, VF, true, \
    SamplerUnits::fogTarsk3Material, "", \
    u_FogMap, u_ModelMatrix, u_ModelViewProjectionMatrix, u_Color, u_FogDistanceVector, \
    u_FogDepthVector, u_FogEyeT, GLDeformStage) \
  X(fogGlobal, "fogGlobal", kPosition, VF, false, SamplerUnits::fogGlobal, "", \
    u_ColorMap, u_DepthMap, u_ViewOrigin, u_ViewMatrix, u_ModelViewProjectionMatrix, \
    u_UnprojectMatrix, u_Color, u_FogDistanceVector, u_FogDepthVector) \
  X(heatHaze, "heatHaze", kSurface, VF, false, SamplerUnits::heatHaze, "", \
    u_CurrentMap, u_NormalMap, u_HeightMap, u_TextureMatrix, u_ViewOrigin, u_ViewUp, \
    u_DeformMagnitude, u_ModelMatrix, u_ModelViewProjectionMatrix, u_ModelViewMatrixTranspose, \
    u_ProjectionMatrixTranspose, u_ColorModulate, u_Color, u_Bones, u_NormalScale, \
    u_VertexInterpolation, GLDeformStage, GLSL_MODEL_MACROS) \
  X(heatHazeMaterial, "heatHaze", kSurface, VF, true, SamplerUnits::heatHazeMaterial, "", \
    u_CurrentMap, u_NormalMap, u_HeightMap, u_TextureMatrix, u_ViewOrigin, u_ViewUp, \
    u_DeformEnable, u_DeformMagnitude, u_ModelMatrix, u_ModelViewProjectionMatrix, \
    u_ModelViewMatrixTranspose, u_ProjectionMatrixTranspose, u_ColorModulate, u_Color, \
    u_NormalScale, GLDeformStage) \
  X(screen, "screen", kPosition, VF, false, SamplerUnits::screen, "", \
    u_CurrentMap, u_ModelViewProjectionMatrix) \
  X(screenMaterial, "screen", kPosition, VF, true, SamplerUnits::screenMaterial, "", \
    u_CurrentMap, u_ModelViewProjectionMatrix) \
  X(contrast, "contrast", kPosition, VF, false, SamplerUnits::contrast, "", \
    u_ColorMap, u_ModelViewProjectionMatrix) \
  X(portal, "portal", kPosition, VF, false, SamplerUnits::portal, "", \
    u_CurrentMap, u_ModelViewMatrix, u_ModelViewProjectionMatrix, u_InversePortalRange) \
  X(cameraEffects, "cameraEffects", kPositionTexCoord, VF, false, SamplerUnits::cameraEffects, \
    "", u_ColorMap3D, u_CurrentMap, u_ColorModulate, u_TextureMatrix, \
    u_ModelViewProjectionMatrix, u_DeformMagnitude, u_InverseGamma) \
  X(blur, "blur", kPosition, VF, false, SamplerUnits::blur, "", \
    u_ColorMap, u_ModelViewProjectionMatrix, u_DeformMagnitude, u_TexScale, u_Horizontal) \
  X(shadowFill, "shadowFill", kSurface, VF, false, SamplerUnits::shadowFill, "", \
    u_ColorMap, u_TextureMatrix, u_ViewOrigin, u_AlphaThreshold, u_LightOrigin, u_LightRadius, \
    u_ModelMatrix, u_ModelViewProjectionMatrix, u_Color, u_Bones, u_VertexInterpolation, \
    GLDeformStage, GLSL_MODEL_MACROS, GLCompileMacro_LIGHT_DIRECTIONAL) \
  X(debugShadowMap, "debugShadowMap", kPosition, VF, false, SamplerUnits::debugShadowMap, "", \
    u_CurrentMap, u_ModelViewProjectionMatrix) \
  X(liquid, "liquid", kSurface, VF, false, SamplerUnits::liquid, "", \
    u_CurrentMap, u_DepthMap, u_NormalMap, u_PortalMap, u_LightGrid1, u_LightGrid2, \
    u_HeightMap, u_TextureMatrix, u_ViewOrigin, u_RefractionIndex, u_ModelMatrix, \
    u_ModelViewProjectionMatrix, u_UnprojectMatrix, u_FresnelPower, u_FresnelScale, \
    u_FresnelBias, u_ReliefDepthScale, u_ReliefOffsetBias, u_NormalScale, u_FogDensity, \
    u_FogColor, u_SpecularExponent, u_LightGridOrigin, u_LightGridScale, \
    GLCompileMacro_USE_GRID_DELUXE_MAPPING, GLCompileMacro_USE_GRID_LIGHTING, \
    GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, GLCompileMacro_USE_RELIEF_MAPPING) \
  X(liquidMaterial, "liquid", kSurface, VF, true, SamplerUnits::liquidMaterial, "", \
    u_CurrentMap, u_DepthMap, u_NormalMap, u_PortalMap, u_LightGrid1, u_LightGrid2, \
    u_HeightMap, u_TextureMatrix, u_ViewOrigin, u_RefractionIndex, u_ModelMatrix, \
    u_ModelViewProjectionMatrix, u_UnprojectMatrix, u_FresnelPower, u_FresnelScale, \
    u_FresnelBias, u_ReliefDepthScale, u_ReliefOffsetBias, u_NormalScale, u_FogDensity, \
    u_FogColor, u_LightTiles, u_SpecularExponent, u_LightGridOrigin, u_LightGridScale, \
    GLCompileMacro_USE_GRID_DELUXE_MAPPING, GLCompileMacro_USE_GRID_LIGHTING, \
    GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP, GLCompileMacro_USE_RELIEF_MAPPING) \
  X(motionblur, "motionblur", kPosition, VF, false, SamplerUnits::motionblur, "", \
    u_ColorMap, u_DepthMap, u_ModelViewProjectionMatrix, u_blurVec) \
  X(ssao, "ssao", kPosition, VF, false, SamplerUnits::ssao, "", \
    u_DepthMap, u_ModelViewProjectionMatrix, u_UnprojectionParams, u_zFar) \
  X(fxaa, "fxaa", kPosition, VF, false, SamplerUnits::fxaa, "", \
    u_ColorMap, u_ModelViewProjectionMatrix)
// clang-format on

#define GLSL_DECLARE_PROGRAM(program, main, attributes, stages, material, units, fixed, ...)   \
  class GLShader_##program : public GLProgram<__VA_ARGS__> {                                   \
   public:                                                                                     \
    GLShader_##program()                                                                       \
        : GLProgram({#program, main, GLSLPrograms::attributes, GLSLPrograms::stages, material, \
                     units, fixed}) {}                                                         \
  };                                                                                           \
  extern GLShader_##program* gl_##program##Shader;
// Expands the table into one class and one extern pointer per row. Programs.cpp expands it again
// for the definitions and the tests for their list, so a new row reaches those places by itself.
// The braces in the macro fill GLProgramInfo by position: its fields must stay in the order of the
// values written there. The remaining arguments become the base list, where GLSL_MODEL_MACROS
// counts as two bases. Naming a base twice in a row does not compile, as C++ forbids a repeated
// direct base.
GLSL_PROGRAMS(GLSL_DECLARE_PROGRAM)
#undef GLSL_DECLARE_PROGRAM

// Sets every program pointer to null: the shader set that owned the programs is gone.
void GLSL_ClearProgramPointers();
