/*
 * Defines the renderer's shared typed settings with their flags, defaults and ranges, and brings
 * pending values into use at start-up. Changes to the settings listed in kLatched wait for
 * R_LatchSettings, and three material settings wait for R_LatchMaterialSettings, so one start
 * works with one consistent set. The shadow-map sizes take another path: they live in legacy
 * cvars, and R_CopyShadowMapSizes copies them into two plain arrays. That copy reads through the
 * legacy cvar pointers, so R_RegisterLegacyCvars has to run first.
 */
#include "engine/renderer/settings/Settings.h"

#include "engine/renderer/settings/LegacyCvars.h"

// The last three arguments of a ranged setting are its default, lowest and highest value: here 3,
// within 0 to 3.
IntRangeCvar r_lightMode(
    "r_lightMode",
    "lighting mode: 0: fullbright (cheat), 1: vertex light, 2: grid light (cheat), 3: light map",
    Cvar::NONE, 3, 0, 3);
Cvar::Cvar<bool> r_realtimeLighting("r_realtimeLighting", "Enable realtime light rendering",
                                    Cvar::NONE, true);
// The values 0 and 1 are also spelled as kLegacyLightRenderer and kTiledLightRenderer in the
// header; the range, the text and those constants have to change together.
IntRangeCvar r_realtimeLightingRenderer("r_realtimeLightingRenderer",
                                        "renderer for real time lights: 0: legacy, 1: tiled",
                                        Cvar::NONE, 1, 0, 1);
// At 16 lights a layer, the default of 4 layers gives room for 64 lights per tile, and the maximum
// of 64 layers for 1024. A value of 65 is refused, not clamped, and the setting goes on reading 4.
IntRangeCvar r_realtimeLightLayers("r_realtimeLightLayers",
                                   "Dynamic light layers per tile, each layer holds 16 lights",
                                   Cvar::NONE, 4, 1, 64);
// An exponent, not a factor: the default 2 multiplies by 4, 0 leaves colors as they are, and -1
// would halve them. No range is set, so negative values get through.
Cvar::Cvar<int> r_overbrightDefaultExponent("r_overbrightDefaultExponent",
                                            "default map light color shift (multiply by 2^x)",
                                            Cvar::NONE, 2);
Cvar::Cvar<bool> r_overbrightDefaultClamp("r_overbrightDefaultClamp",
                                          "clamp lightmap colors when overbright by default",
                                          Cvar::NONE, false);
Cvar::Cvar<bool> r_overbrightIgnoreMapSettings("r_overbrightIgnoreMapSettings",
                                               "ignore the overbright settings of the map",
                                               Cvar::NONE, false);
IntRangeCvar r_imageFitScreen("r_imageFitScreen",
                              "downscale images to fit the screen: 0: no, 1: yes, 2: and more",
                              Cvar::NONE, 1, 0, 2);
Cvar::Cvar<bool> r_reflectionMapping("r_reflectionMapping", "use static reflections", Cvar::NONE,
                                     false);
IntRangeCvar r_autoBuildCubeMaps("r_autoBuildCubeMaps",
                                 "Automatically build cube maps when a map is loaded: 0: off, 1: "
                                 "build and store on disk if not found, 2: always build",
                                 Cvar::NONE, 2, 0, 2);
// The range limits only the magnitude and does not ask for a power of two. Texels grow with the
// square of the size: 64 needs four times as many as the default 32.
IntRangeCvar r_cubeProbeSize("r_cubeProbeSize", "size of the static reflection cube maps",
                             Cvar::NONE, 32, 1, 32768);
IntRangeCvar r_cubeProbeSpacing("r_cubeProbeSpacing",
                                "distance between the static reflection cube maps", Cvar::NONE, 256,
                                64, 1024);
Cvar::Cvar<bool> r_materialSystem("r_materialSystem", "Use Material System", Cvar::NONE, false);
// Neither of the two GPU culling switches is in kLatched, so R_LatchSettings leaves them alone.
Cvar::Cvar<bool> r_gpuFrustumCulling("r_gpuFrustumCulling",
                                     "cull surfaces against the view frustum on the GPU",
                                     Cvar::NONE, true);
Cvar::Cvar<bool> r_gpuOcclusionCulling("r_gpuOcclusionCulling", "cull occluded surfaces on the GPU",
                                       Cvar::NONE, false);
Cvar::Cvar<bool> r_preferBindlessTextures("r_preferBindlessTextures",
                                          "use bindless textures even when material system is off",
                                          Cvar::NONE, false);
Cvar::Cvar<bool> r_materialDebug("r_materialDebug", "debug the material system", Cvar::NONE, false);
IntRangeCvar r_lazyShaders("r_lazyShaders",
                           "build GLSL shaders (0) on startup, (1) on map load or (2) when used",
                           Cvar::NONE, 1, 0, 2);
Cvar::Cvar<bool> r_colorGrading("r_colorGrading", "Use color grading", Cvar::NONE, true);
Cvar::Cvar<bool> r_highPrecisionRendering("r_highPrecisionRendering",
                                          "use high precision frame buffers", Cvar::NONE, true);
Cvar::Cvar<bool> r_drawSky("r_drawSky", "Draw the sky (clear the sky if disabled)", Cvar::NONE,
                           true);
// The descriptions name no other material dialect on purpose.
Cvar::Cvar<bool> r_dpMaterial("r_dpMaterial", "Enable the alternative material keyword dialect",
                              Cvar::NONE, false);
Cvar::Cvar<bool> r_dpBlend("r_dpBlend",
                           "Enable the alternative blend dialect, process GT0 as GE128", Cvar::NONE,
                           false);
Cvar::Cvar<bool> r_depthShaders("r_depthShaders", "use depth pre-pass shaders", Cvar::CHEAT, true);
Cvar::Cvar<float> r_portalDefaultRange("r_portalDefaultRange", "Default portal range", Cvar::NONE,
                                       1024);
// The upper bound is kEvsmShadowingMode in the header; a mode numbered above 6 would be refused
// until the range is raised.
IntRangeCvar cg_shadows("cg_shadows", "shadowing mode", Cvar::NONE, 1, 0, 6);
Cvar::Cvar<bool> r_bloom("r_bloom", "Use bloom", Cvar::ARCHIVE_WHEN_SET, false);
Cvar::Cvar<float> r_bloomBlur("r_bloomBlur", "Bloom strength", Cvar::NONE, 1.0f);
// Counted per direction, so blurring in two directions with the default 2 makes four passes. There
// is no range, so zero and negative values reach the reader.
Cvar::Cvar<int> r_bloomPasses("r_bloomPasses", "Amount of bloom passes in each direction",
                              Cvar::NONE, 2);
Cvar::Cvar<bool> r_showVertexColors("r_showVertexColors", "show vertex colors only", Cvar::CHEAT,
                                    false);
Cvar::Cvar<bool> r_showReflectionMaps("r_showReflectionMaps", "show static reflections only",
                                      Cvar::NONE, false);
IntRangeCvar r_showCubeProbes(
    "r_showCubeProbes",
    "Show static reflections cubemap placement: 0: off, 1: grid, 2: unique only", Cvar::NONE, 0, 0,
    2);
// A plain int without a range: -1 is the off value, and a reader can also receive numbers beyond
// the six faces of a cube.
Cvar::Cvar<int> r_showCubeProbeFace("r_showCubeProbeFace",
                                    "render one face of the nearest cube probe (-1: off)",
                                    Cvar::NONE, -1);
IntRangeCvar r_showGlobalMaterials(
    "r_showGlobalMaterials",
    "Show material system materials: 0: off, 1: depth, 2: opaque, 3: opaque + transparent",
    Cvar::NONE, 0, 0, 3);
Cvar::Cvar<bool> r_profilerRenderSubGroups("r_profilerRenderSubGroups",
                                           "show the use of the GPU's subgroup lanes", Cvar::CHEAT,
                                           false);
// Modes 0 to 2 cover vertex shaders and 3 to 5 fragment shaders. Only the on/off switch
// r_profilerRenderSubGroups is in kLatched; this mode and the stage below are not.
IntRangeCvar r_profilerRenderSubGroupsMode(
    "r_profilerRenderSubGroupsMode",
    "Red: more wasted lanes, green: less wasted lanes; 0: VS opaque, 1: VS transparent, 2: VS "
    "all, 3: FS opaque, 4: FS transparent, 5: FS all",
    Cvar::NONE, 0, 0, 5);
Cvar::Cvar<int> r_profilerRenderSubGroupsStage("r_profilerRenderSubGroupsStage",
                                               "the stage the subgroup view shows (-1: all)",
                                               Cvar::NONE, -1);

// Indexed by level, with 0 for ultra and 4 for low. Static storage makes every entry zero until
// R_CopyShadowMapSizes runs.
std::array<int, kShadowMapLevels> shadowMapResolutions;
std::array<int, kShadowMapLevels> sunShadowMapResolutions;

namespace {

// Pointers to the common base let bool, int and ranged settings share one list. A new setting that
// should follow R_LatchSettings has to be added here, or its pending change is not picked up by
// that call.
Cvar::CvarProxy* const kLatched[] = {
    &r_imageFitScreen,
    &r_lightMode,
    &r_realtimeLighting,
    &r_realtimeLightingRenderer,
    &r_realtimeLightLayers,
    &r_overbrightDefaultExponent,
    &r_overbrightDefaultClamp,
    &r_overbrightIgnoreMapSettings,
    &r_reflectionMapping,
    &r_autoBuildCubeMaps,
    &r_cubeProbeSize,
    &r_cubeProbeSpacing,
    &r_materialSystem,
    &r_preferBindlessTextures,
    &r_materialDebug,
    &r_colorGrading,
    &r_highPrecisionRendering,
    &cg_shadows,
    &r_bloom,
    &r_showVertexColors,
    &r_showReflectionMaps,
    &r_showGlobalMaterials,
    &r_profilerRenderSubGroups,
    &r_drawSky,
};

}  // namespace

// After a first call, setting r_lightMode from 3 to 1 still reads 3; the next call makes it read
// 1.
void R_LatchSettings() {
  for (Cvar::CvarProxy* cvar : kLatched) Cvar::Latch(*cvar);
}

// These three are absent from kLatched, so R_LatchSettings does not bring their changes into use.
void R_LatchMaterialSettings() {
  Cvar::Latch(r_dpMaterial);
  Cvar::Latch(r_depthShaders);
  Cvar::Latch(r_portalDefaultRange);
}

// The arrays hold copies: a later change of a size cvar does not show in them until this runs
// again.
void R_CopyShadowMapSizes() {
  // Built anew on each call because registration sets these pointers; a table filled during static
  // initialization could hold them while still null. The order defines the level index, and both
  // tables need kShadowMapLevels entries for the loop below.
  const cvar_t* const lights[] = {r_shadowMapSizeUltra, r_shadowMapSizeVeryHigh,
                                  r_shadowMapSizeHigh, r_shadowMapSizeMedium, r_shadowMapSizeLow};
  const cvar_t* const sun[] = {r_shadowMapSizeSunUltra, r_shadowMapSizeSunVeryHigh,
                               r_shadowMapSizeSunHigh, r_shadowMapSizeSunMedium,
                               r_shadowMapSizeSunLow};
  for (int level = 0; level < kShadowMapLevels; ++level) {
    shadowMapResolutions[std::size_t(level)] = lights[level]->integer;
    sunShadowMapResolutions[std::size_t(level)] = sun[level]->integer;
  }
}
