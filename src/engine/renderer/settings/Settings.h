// The renderer's typed settings that several renderer units read, and the shadow-map sizes that
// start-up copies from their cvars. Settings with a single reader live beside it.
//
// Main thread only.
#pragma once

#include <array>

#include "engine/core/Cvar.h"

using IntRangeCvar = Cvar::Range<Cvar::Cvar<int>>;

// Lighting.
extern IntRangeCvar r_lightMode;
extern Cvar::Cvar<bool> r_realtimeLighting;
extern IntRangeCvar r_realtimeLightingRenderer;
// r_realtimeLightingRenderer's values.
constexpr int kLegacyLightRenderer = 0;
constexpr int kTiledLightRenderer = 1;
extern IntRangeCvar r_realtimeLightLayers;
extern Cvar::Cvar<int> r_overbrightDefaultExponent;
extern Cvar::Cvar<bool> r_overbrightDefaultClamp;
extern Cvar::Cvar<bool> r_overbrightIgnoreMapSettings;
// Images.
extern IntRangeCvar r_imageFitScreen;
// Surface mapping, materials and shaders.
extern Cvar::Cvar<bool> r_reflectionMapping;
extern IntRangeCvar r_autoBuildCubeMaps;
extern IntRangeCvar r_cubeProbeSize;
extern IntRangeCvar r_cubeProbeSpacing;
extern Cvar::Cvar<bool> r_materialSystem;
extern Cvar::Cvar<bool> r_gpuFrustumCulling;
extern Cvar::Cvar<bool> r_gpuOcclusionCulling;
extern Cvar::Cvar<bool> r_preferBindlessTextures;
extern Cvar::Cvar<bool> r_materialDebug;
extern IntRangeCvar r_lazyShaders;
extern Cvar::Cvar<bool> r_colorGrading;
extern Cvar::Cvar<bool> r_highPrecisionRendering;
extern Cvar::Cvar<bool> r_drawSky;
extern Cvar::Cvar<bool> r_dpMaterial;
extern Cvar::Cvar<bool> r_dpBlend;
extern Cvar::Cvar<bool> r_depthShaders;
extern Cvar::Cvar<float> r_portalDefaultRange;
// Shadows and post-processing.
extern IntRangeCvar cg_shadows;
// cg_shadows\' exponential variance shadow maps.
constexpr int kEvsmShadowingMode = 6;
extern Cvar::Cvar<bool> r_bloom;
extern Cvar::Cvar<float> r_bloomBlur;
extern Cvar::Cvar<int> r_bloomPasses;
// Debugging views.
extern Cvar::Cvar<bool> r_showVertexColors;
extern Cvar::Cvar<bool> r_showReflectionMaps;
extern IntRangeCvar r_showCubeProbes;
extern Cvar::Cvar<int> r_showCubeProbeFace;
extern IntRangeCvar r_showGlobalMaterials;
extern Cvar::Cvar<bool> r_profilerRenderSubGroups;
extern IntRangeCvar r_profilerRenderSubGroupsMode;
extern Cvar::Cvar<int> r_profilerRenderSubGroupsStage;

// Takes pending changes of the latched typed settings above into use; others latch their own.
void R_LatchSettings();

// The material code latches these three later in the start than the other settings.
void R_LatchMaterialSettings();

// Shadow-map sizes by level (ultra, very high, high, medium, low), from their cvars after the
// range checks; the framebuffer set-up reads them.
constexpr int kShadowMapLevels = 5;
extern std::array<int, kShadowMapLevels> shadowMapResolutions;
extern std::array<int, kShadowMapLevels> sunShadowMapResolutions;
void R_CopyShadowMapSizes();
