// The renderer's older settings: plain cvars registered by every renderer start, read through
// their cvar_t views by any renderer unit. The list holds each one's default, flags and the range
// that start-up enforces.
//
// Main thread only.
#pragma once

#include "engine/core/CvarRegistry.h"

namespace RendererFlags {
// The flags are bits joined with |, as in ARCHIVED | LATCHED for r_mode; a row that needs none of
// them says 0. Rows use these names unqualified, so a unit that expands the flags column must have
// RendererFlags in scope, as LegacyCvars.cpp does with its using directive. An expansion that
// takes just the name, like the declarations at the end of this header, drops the column before
// the names are looked up and needs no such directive.
constexpr int ARCHIVED = Cvar::ARCHIVE_WHEN_SET;
// A change to such a cvar waits for the next renderer start. Registration takes the waiting value
// first and the range check follows, so it is the new value that gets checked. SetCorrected tests
// this same bit and lifts it while it writes a correction; a row given some other latching flag
// would miss that treatment, and its correction could be left waiting too.
constexpr int LATCHED = Cvar::LATCH_LEGACY;
// Often joined with LATCHED, as for r_parallelShadowSplits. The range check takes no notice of
// this flag: r_parallelShadowSplits is held to 0 to 4 like any other ranged cvar, and SetCorrected
// leaves the flag on while it writes, since it lifts the latch alone.
constexpr int CHEAT = Cvar::CHEAT;
// Carried by r_sdlDriver alone. That row has NO_RANGE, so start-up registers it and never tries to
// write a corrected value to it. Giving a range to a row with this flag would send corrections
// through Cvar_Set, with the flag still on.
constexpr int READ_ONLY = Cvar::READ_ONLY;
// Carried by r_showImages alone, and without ARCHIVED, which asks for the opposite: a value kept
// from one run to the next.
constexpr int TEMPORARY = Cvar::TEMPORARY;
}  // namespace RendererFlags

// The range a start-up check forces on a cvar; integral also forces a whole number.
struct LegacyCvarRange {
  // When false, R_RegisterLegacyCvars skips Cvar_CheckRange altogether and the other three fields
  // are not read. The flag is needed because a range of 0 to 0 is a real range to the check:
  // without it r_customwidth, 1600 by default, would be forced to 0 at every start.
  bool checked;
  // Compares the float view of the cvar with its integer view and, where they differ, writes the
  // integer view back. How a fraction such as 2.5 becomes whole is therefore settled by the cvar
  // system and not here. The test runs once, before the bounds, and is not repeated after them.
  bool integral;
  // Inclusive: a value equal to min stays, so r_forceAmbient may be exactly 0. A lower value is
  // replaced by min written with six decimals; r_rimExponent at 0.25 becomes "0.500000". A bound
  // that needs more decimals than that would be rounded on the way. It must not be above max,
  // because a value raised to min is not compared with max afterwards.
  float min;
  // Inclusive like min, and looked at only when the value was not below min, so one check makes at
  // most one bound correction. r_forceAmbient at 0.5 is lowered to "0.300000". The six decimals
  // are also used for integral ranges, where r_softShadows at 9 becomes "6.000000": still a whole
  // number, but not written as one.
  float max;
};
// For rows whose value is used as the user set it. Such a cvar can hold anything, including a
// negative number or text that isn't a number, so the code that reads it has to cope with odd
// values itself. The two zeros are never compared with anything.
constexpr LegacyCvarRange NO_RANGE{false, false, 0, 0};
// For settings where fractions make sense; r_forceAmbient and r_rimExponent use it. With
// Between(0.5f, 8.0f) a value of 2.75 is kept, while 9 gives one warning and becomes 8. It is
// constexpr, like Integral, because the table in LegacyCvars.cpp is a constexpr array built from
// these calls.
constexpr LegacyCvarRange Between(float min, float max) { return {true, false, min, max}; }
// Both bounds should be whole numbers themselves: they are applied after the wholeness test, so a
// fractional bound would put a fraction back. Nothing beyond wholeness and the bounds is enforced.
// r_shadowMapSizeUltra at 4096 is lowered to 2048, but 1000 passes unchanged, so a reader can't
// count on a power of two. The check belongs to registration, and a change to an unlatched cvar
// such as r_lightScissors between two starts is not clamped by it until the next one.
constexpr LegacyCvarRange Integral(float min, float max) { return {true, true, min, max}; }

// X(name, default, flags, range)
#define R_LEGACY_CVARS(X)                                                                      \
  X(r_mode, "-2", ARCHIVED | LATCHED, NO_RANGE)                                                \
  X(r_customwidth, "1600", ARCHIVED | LATCHED, NO_RANGE)                                       \
  X(r_customheight, "1024", ARCHIVED | LATCHED, NO_RANGE)                                      \
  X(r_allowResize, "0", LATCHED, NO_RANGE)                                                     \
  X(r_centerWindow, "0", 0, NO_RANGE)                                                          \
  X(r_displayIndex, "0", 0, NO_RANGE)                                                          \
  X(r_sdlDriver, "", READ_ONLY, NO_RANGE)                                                      \
  X(r_colorbits, "0", LATCHED, NO_RANGE)                                                       \
  X(r_glMajorVersion, "", LATCHED, NO_RANGE)                                                   \
  X(r_glMinorVersion, "", LATCHED, NO_RANGE)                                                   \
  X(r_glProfile, "", LATCHED, NO_RANGE)                                                        \
  X(r_glAllowSoftware, "0", LATCHED, NO_RANGE)                                                 \
  X(r_glExtendedValidation, "0", LATCHED, NO_RANGE)                                            \
  X(r_drawBuffer, "GL_BACK", CHEAT, NO_RANGE)                                                  \
  X(r_smp, "0", LATCHED, NO_RANGE)                                                             \
  X(r_finish, "0", CHEAT, NO_RANGE)                                                            \
  X(r_checkGLErrors, "-1", 0, NO_RANGE)                                                        \
  X(r_logFile, "0", CHEAT, NO_RANGE)                                                           \
  X(r_picMip, "0", ARCHIVED | LATCHED, NO_RANGE)                                               \
  X(r_imageMaxDimension, "0", ARCHIVED | LATCHED, NO_RANGE)                                    \
  X(r_ignoreMaterialMinDimension, "0", ARCHIVED | LATCHED, NO_RANGE)                           \
  X(r_ignoreMaterialMaxDimension, "0", ARCHIVED | LATCHED, NO_RANGE)                           \
  X(r_replaceMaterialMinDimensionIfPresentWithMaxDimension, "0", ARCHIVED | LATCHED, NO_RANGE) \
  X(r_textureMode, "GL_LINEAR_MIPMAP_LINEAR", ARCHIVED, NO_RANGE)                              \
  X(r_gamma, "1.0", ARCHIVED, NO_RANGE)                                                        \
  X(r_exportTextures, "0", 0, NO_RANGE)                                                        \
  X(r_showImages, "0", TEMPORARY, NO_RANGE)                                                    \
  X(r_nobind, "0", CHEAT, NO_RANGE)                                                            \
  X(r_realtimeLightingCastShadows, "1", 0, NO_RANGE)                                           \
  X(r_precomputedLighting, "1", LATCHED | CHEAT, NO_RANGE)                                     \
  X(r_lightStyles, "1", ARCHIVED | LATCHED, NO_RANGE)                                          \
  X(r_forceAmbient, "0.125", LATCHED, Between(0.0f, 0.3f))                                     \
  X(r_ambientScale, "1.0", LATCHED | CHEAT, NO_RANGE)                                          \
  X(r_lightScale, "2", CHEAT, NO_RANGE)                                                        \
  X(r_lightScissors, "1", ARCHIVED, Integral(0, 2))                                            \
  X(r_noLightVisCull, "0", CHEAT, NO_RANGE)                                                    \
  X(r_noInteractionSort, "0", CHEAT, NO_RANGE)                                                 \
  X(r_noLightFrustums, "1", CHEAT, NO_RANGE)                                                   \
  X(r_halfLambertLighting, "1", ARCHIVED | LATCHED, NO_RANGE)                                  \
  X(r_rimLighting, "0", ARCHIVED | LATCHED, NO_RANGE)                                          \
  X(r_rimExponent, "3", LATCHED | CHEAT, Between(0.5f, 8.0f))                                  \
  X(r_normalMapping, "1", ARCHIVED | LATCHED, NO_RANGE)                                        \
  X(r_deluxeMapping, "1", ARCHIVED | LATCHED, NO_RANGE)                                        \
  X(r_specularMapping, "1", ARCHIVED | LATCHED, NO_RANGE)                                      \
  X(r_physicalMapping, "1", ARCHIVED | LATCHED, NO_RANGE)                                      \
  X(r_glowMapping, "1", LATCHED, NO_RANGE)                                                     \
  X(r_reliefMapping, "0", ARCHIVED | LATCHED, NO_RANGE)                                        \
  X(r_liquidMapping, "0", ARCHIVED | LATCHED, NO_RANGE)                                        \
  X(r_highQualityNormalMapping, "0", LATCHED, NO_RANGE)                                        \
  X(r_normalScale, "1.0", ARCHIVED, NO_RANGE)                                                  \
  X(r_specularExponentMin, "0.001", CHEAT, NO_RANGE)                                           \
  X(r_specularExponentMax, "16", CHEAT, NO_RANGE)                                              \
  X(r_specularScale, "1.0", LATCHED | CHEAT, NO_RANGE)                                         \
  X(r_reliefDepthScale, "0.02", CHEAT, NO_RANGE)                                               \
  X(r_printShaders, "0", 0, NO_RANGE)                                                          \
  X(r_singleShader, "0", LATCHED | CHEAT, NO_RANGE)                                            \
  X(r_softShadows, "0", LATCHED, Integral(0, 6))                                               \
  X(r_softShadowsPP, "0", LATCHED, NO_RANGE)                                                   \
  X(r_shadowBlur, "2", LATCHED, NO_RANGE)                                                      \
  X(r_shadowMapSizeUltra, "1024", LATCHED, Integral(32, 2048))                                 \
  X(r_shadowMapSizeVeryHigh, "512", LATCHED, Integral(32, 2048))                               \
  X(r_shadowMapSizeHigh, "256", LATCHED, Integral(32, 2048))                                   \
  X(r_shadowMapSizeMedium, "128", LATCHED, Integral(32, 2048))                                 \
  X(r_shadowMapSizeLow, "64", LATCHED, Integral(32, 2048))                                     \
  X(r_shadowMapSizeSunUltra, "1024", LATCHED, Integral(32, 2048))                              \
  X(r_shadowMapSizeSunVeryHigh, "1024", LATCHED, Integral(512, 2048))                          \
  X(r_shadowMapSizeSunHigh, "1024", LATCHED, Integral(512, 2048))                              \
  X(r_shadowMapSizeSunMedium, "1024", LATCHED, Integral(512, 2048))                            \
  X(r_shadowMapSizeSunLow, "1024", LATCHED, Integral(512, 2048))                               \
  X(r_shadowLodBias, "0", CHEAT, NO_RANGE)                                                     \
  X(r_shadowLodScale, "0.8", CHEAT, NO_RANGE)                                                  \
  X(r_noShadowPyramids, "0", CHEAT, NO_RANGE)                                                  \
  X(r_cullShadowPyramidFaces, "0", CHEAT, NO_RANGE)                                            \
  X(r_debugShadowMaps, "0", LATCHED | CHEAT, NO_RANGE)                                         \
  X(r_shadowMapLinearFilter, "1", LATCHED | CHEAT, NO_RANGE)                                   \
  X(r_lightBleedReduction, "0", LATCHED | CHEAT, NO_RANGE)                                     \
  X(r_overDarkeningFactor, "30.0", LATCHED | CHEAT, NO_RANGE)                                  \
  X(r_shadowMapDepthScale, "1.41", LATCHED | CHEAT, NO_RANGE)                                  \
  X(r_parallelShadowSplitWeight, "0.9", CHEAT, NO_RANGE)                                       \
  X(r_parallelShadowSplits, "2", LATCHED | CHEAT, Integral(0, 4))                              \
  X(r_evsmPostProcess, "0", LATCHED, NO_RANGE)                                                 \
  X(r_FXAA, "0", ARCHIVED | LATCHED, NO_RANGE)                                                 \
  X(r_ssao, "0", ARCHIVED | LATCHED, NO_RANGE)                                                 \
  X(r_heatHaze, "1", ARCHIVED | LATCHED, NO_RANGE)                                             \
  X(r_subdivisions, "4", LATCHED, NO_RANGE)                                                    \
  X(r_stitchCurves, "1", LATCHED | CHEAT, NO_RANGE)                                            \
  X(r_nocurves, "0", CHEAT, NO_RANGE)                                                          \
  X(r_vboFaces, "1", CHEAT, NO_RANGE)                                                          \
  X(r_vboCurves, "1", CHEAT, NO_RANGE)                                                         \
  X(r_vboTriangles, "1", CHEAT, NO_RANGE)                                                      \
  X(r_vboModels, "1", LATCHED, NO_RANGE)                                                       \
  X(r_vboVertexSkinning, "1", LATCHED, NO_RANGE)                                               \
  X(r_mergeLeafSurfaces, "1", LATCHED, NO_RANGE)                                               \
  X(r_znear, "3", CHEAT, NO_RANGE)                                                             \
  X(r_zfar, "0", CHEAT, NO_RANGE)                                                              \
  X(r_lodBias, "0", 0, NO_RANGE)                                                               \
  X(r_lodScale, "5", CHEAT, NO_RANGE)                                                          \
  X(r_facePlaneCull, "1", 0, NO_RANGE)                                                         \
  X(r_max_portal_levels, "5", 0, NO_RANGE)                                                     \
  X(r_noportals, "0", CHEAT, NO_RANGE)                                                         \
  X(r_lockpvs, "0", CHEAT, NO_RANGE)                                                           \
  X(r_novis, "0", CHEAT, NO_RANGE)                                                             \
  X(r_nocull, "0", CHEAT, NO_RANGE)                                                            \
  X(r_drawworld, "1", CHEAT, NO_RANGE)                                                         \
  X(r_drawentities, "1", CHEAT, NO_RANGE)                                                      \
  X(r_drawpolies, "1", CHEAT, NO_RANGE)                                                        \
  X(r_noMarksOnTrisurfs, "1", CHEAT, NO_RANGE)                                                 \
  X(r_skavFog, "1", CHEAT, NO_RANGE)                                                           \
  X(r_noFog, "0", CHEAT, NO_RANGE)                                                             \
  X(r_maxpolys, "10000", LATCHED, Integral(600, 30000))                                        \
  X(r_maxpolyverts, "100000", LATCHED, Integral(3000, 200000))                                 \
  X(r_offsetFactor, "-1", CHEAT, NO_RANGE)                                                     \
  X(r_offsetUnits, "-2", CHEAT, NO_RANGE)                                                      \
  X(r_showTris, "0", CHEAT, NO_RANGE)                                                          \
  X(r_showSky, "0", CHEAT, NO_RANGE)                                                           \
  X(r_showShadowLod, "0", CHEAT, NO_RANGE)                                                     \
  X(r_showShadowMaps, "0", CHEAT, NO_RANGE)                                                    \
  X(r_showSkeleton, "0", CHEAT, NO_RANGE)                                                      \
  X(r_showEntityTransforms, "0", CHEAT, NO_RANGE)                                              \
  X(r_showLightTransforms, "0", CHEAT, NO_RANGE)                                               \
  X(r_showLightInteractions, "0", CHEAT, NO_RANGE)                                             \
  X(r_showLightScissors, "0", CHEAT, NO_RANGE)                                                 \
  X(r_showLightBatches, "0", CHEAT, NO_RANGE)                                                  \
  X(r_showLightGrid, "0", CHEAT, NO_RANGE)                                                     \
  X(r_showLightTiles, "0", LATCHED | CHEAT, NO_RANGE)                                          \
  X(r_showBatches, "0", CHEAT, NO_RANGE)                                                       \
  X(r_showLightMaps, "0", LATCHED | CHEAT, NO_RANGE)                                           \
  X(r_showDeluxeMaps, "0", LATCHED | CHEAT, NO_RANGE)                                          \
  X(r_showNormalMaps, "0", LATCHED | CHEAT, NO_RANGE)                                          \
  X(r_showMaterialMaps, "0", LATCHED | CHEAT, NO_RANGE)                                        \
  X(r_showBspNodes, "0", CHEAT, NO_RANGE)                                                      \
  X(r_showParallelShadowSplits, "0", LATCHED | CHEAT, NO_RANGE)                                \
  X(r_debugSort, "0", CHEAT, NO_RANGE)                                                         \
  X(r_debugSurface, "0", CHEAT, NO_RANGE)                                                      \
  X(r_speeds, "0", 0, NO_RANGE)                                                                \
  X(r_showSmp, "0", CHEAT, NO_RANGE)                                                           \
  X(r_skipBackEnd, "0", CHEAT, NO_RANGE)                                                       \
  X(r_measureOverdraw, "0", CHEAT, NO_RANGE)                                                   \
  X(r_norefresh, "0", CHEAT, NO_RANGE)                                                         \
  X(r_ignore, "1", CHEAT, NO_RANGE)

// Each is null until the first renderer start registers it.
#define R_DECLARE_LEGACY_CVAR(name, ...) extern cvar_t* name;
// Turns each row into a line such as "extern cvar_t* r_mode;", with the default, flags and range
// swallowed by the "...". LegacyCvars.cpp expands the same list for the definitions and the
// registration table, so a new setting needs one new row and nothing else. The name serves both as
// the C++ variable and, through #name, as the cvar's own name: renaming the variable renames the
// setting that users type and save. A row's default should lie inside its own range, or a start
// with the default warns and corrects it.
R_LEGACY_CVARS(R_DECLARE_LEGACY_CVAR)
#undef R_DECLARE_LEGACY_CVAR

// Registers every cvar of the list (a latched cvar takes its pending value) and enforces the
// ranges right after each registration.
void R_RegisterLegacyCvars();

// Corrects a cvar to a whole number and into [min, max], with a warning for each correction. A
// latched cvar takes the correction at once, so that this start never uses the bad value.
void Cvar_CheckRange(cvar_t* cvar, bool integral, float min, float max);
