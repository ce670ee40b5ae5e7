// The texture unit of every sampler of every program class. A class applies its list once per
// linked permutation (its SetSamplerUnits, while the permutation is current); the code that draws
// with the program binds each texture to the same unit. A sampler a permutation does not use has
// no location, which the GL ignores, so one list serves every permutation.
#pragma once

#include <span>

#include "engine/renderer/gl/ShaderProgram.h"

struct SamplerUnit {
  const char* name;
  int unit;
};

// Sets each sampler of the list to its unit in the current permutation's program.
void GLSL_SetSamplerUnits(const ShaderProgram& program, std::span<const SamplerUnit> units);

namespace SamplerUnits {

inline constexpr SamplerUnit generic2D[] = {{"u_ColorMap", 0}};
inline constexpr SamplerUnit generic[] = {{"u_ColorMap", 0}, {"u_DepthMap", 1}};
// The light map and the first light grid share a unit, as do the deluxe map and the second grid:
// a permutation samples one of each pair.
inline constexpr SamplerUnit lightMapping[] = {
    {"u_DiffuseMap", 0}, {"u_NormalMap", 1},       {"u_HeightMap", 2},       {"u_MaterialMap", 3},
    {"u_LightMap", 4},   {"u_LightGrid1", 4},      {"u_DeluxeMap", 5},       {"u_LightGrid2", 5},
    {"u_GlowMap", 6},    {"u_EnvironmentMap0", 7}, {"u_EnvironmentMap1", 8}, {"u_LightTiles", 9},
};
inline constexpr SamplerUnit genericMaterial[] = {{"u_ColorMap", 0}, {"u_DepthMap", 1}};
inline constexpr SamplerUnit lightMappingMaterial[] = {
    {"u_DiffuseMap", 0},      {"u_NormalMap", 1},  {"u_HeightMap", 2}, {"u_MaterialMap", 3},
    {"u_LightMap", 4},        {"u_DeluxeMap", 5},  {"u_GlowMap", 6},   {"u_EnvironmentMap0", 7},
    {"u_EnvironmentMap1", 8}, {"u_LightTiles", 9},
};
// The compute program's own sampler, declared with binding 0 as well.
inline constexpr SamplerUnit depthReduction[] = {{"depthTextureInitial", 0}};
inline constexpr SamplerUnit forwardLighting_projXYZ[] = {
    {"u_DiffuseMap", 0},       {"u_NormalMap", 1},       {"u_MaterialMap", 2},
    {"u_AttenuationMapXY", 3}, {"u_AttenuationMapZ", 4}, {"u_ShadowMap0", 5},
    {"u_RandomMap", 6},        {"u_ShadowClipMap0", 7},  {"u_HeightMap", 15},
};
inline constexpr SamplerUnit forwardLighting_omniXYZ[] = {
    {"u_DiffuseMap", 0},       {"u_NormalMap", 1},       {"u_MaterialMap", 2},
    {"u_AttenuationMapXY", 3}, {"u_AttenuationMapZ", 4}, {"u_ShadowMap", 5},
    {"u_RandomMap", 6},        {"u_ShadowClipMap", 7},   {"u_HeightMap", 15},
};
inline constexpr SamplerUnit forwardLighting_directionalSun[] = {
    {"u_DiffuseMap", 0},      {"u_NormalMap", 1},       {"u_MaterialMap", 2},
    {"u_ShadowMap0", 5},      {"u_ShadowMap1", 6},      {"u_ShadowMap2", 7},
    {"u_ShadowMap3", 8},      {"u_ShadowMap4", 9},      {"u_ShadowClipMap0", 10},
    {"u_ShadowClipMap1", 11}, {"u_ShadowClipMap2", 12}, {"u_ShadowClipMap3", 13},
    {"u_ShadowClipMap4", 14}, {"u_HeightMap", 15},
};
inline constexpr SamplerUnit depthtile1[] = {{"u_DepthMap", 0}};
inline constexpr SamplerUnit depthtile2[] = {{"u_DepthMap", 0}};
inline constexpr SamplerUnit lighttile[] = {{"u_DepthMap", 0}};
inline constexpr SamplerUnit reflection[] = {
    {"u_ColorMapCube", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 15}};
inline constexpr SamplerUnit reflectionMaterial[] = {
    {"u_ColorMapCube", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 15}};
inline constexpr SamplerUnit skybox[] = {{"u_ColorMapCube", 0}, {"u_CloudMap", 1}};
inline constexpr SamplerUnit skyboxMaterial[] = {{"u_ColorMapCube", 0}, {"u_CloudMap", 1}};
inline constexpr SamplerUnit fogTarsk3[] = {{"u_FogMap", 0}};
inline constexpr SamplerUnit fogTarsk3Material[] = {{"u_FogMap", 0}};
inline constexpr SamplerUnit fogGlobal[] = {{"u_ColorMap", 0}, {"u_DepthMap", 1}};
inline constexpr SamplerUnit heatHaze[] = {
    {"u_NormalMap", 0}, {"u_CurrentMap", 1}, {"u_HeightMap", 15}};
inline constexpr SamplerUnit heatHazeMaterial[] = {
    {"u_NormalMap", 0}, {"u_CurrentMap", 1}, {"u_HeightMap", 15}};
inline constexpr SamplerUnit screen[] = {{"u_CurrentMap", 0}};
inline constexpr SamplerUnit screenMaterial[] = {{"u_CurrentMap", 0}};
inline constexpr SamplerUnit contrast[] = {{"u_ColorMap", 0}};
inline constexpr SamplerUnit portal[] = {{"u_CurrentMap", 0}};
inline constexpr SamplerUnit cameraEffects[] = {{"u_CurrentMap", 0}, {"u_ColorMap3D", 3}};
inline constexpr SamplerUnit blur[] = {{"u_ColorMap", 0}};
inline constexpr SamplerUnit shadowFill[] = {{"u_ColorMap", 0}};
inline constexpr SamplerUnit debugShadowMap[] = {{"u_CurrentMap", 0}};
inline constexpr SamplerUnit liquid[] = {
    {"u_CurrentMap", 0}, {"u_PortalMap", 1},  {"u_DepthMap", 2},   {"u_NormalMap", 3},
    {"u_LightGrid1", 6}, {"u_LightGrid2", 7}, {"u_HeightMap", 15},
};
inline constexpr SamplerUnit liquidMaterial[] = {
    {"u_CurrentMap", 0}, {"u_PortalMap", 1},  {"u_DepthMap", 2},   {"u_NormalMap", 3},
    {"u_LightGrid1", 6}, {"u_LightGrid2", 7}, {"u_HeightMap", 15},
};
inline constexpr SamplerUnit motionblur[] = {{"u_ColorMap", 0}, {"u_DepthMap", 1}};
inline constexpr SamplerUnit ssao[] = {{"u_DepthMap", 0}};
inline constexpr SamplerUnit fxaa[] = {{"u_ColorMap", 0}};

}  // namespace SamplerUnits
