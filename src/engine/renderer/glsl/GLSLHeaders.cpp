/*
 * Generates the GLSL text blocks that gl_shaderManager keeps as headers: version and extension
 * lines, the vocabulary of each stage, and the engine's limits and settings as defines and
 * constants. GLSL_BuildHeaders fills every block from glConfig, glConfigExt, glState and the cvars
 * as they stand at that moment, so these must be set up first, and a later change stays invisible
 * until the headers are built again. GLSL_RebuildWorldHeader refreshes the one block that depends
 * on the surface command limit.
 */
#include "engine/renderer/glsl/GLSLHeaders.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <numbers>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/MaterialCollection.h"

namespace {

// Both tables end with the subgroup extensions, which are core in no GLSL version.
#define GLSL_SUBGROUP_ROWS                                                                    \
  {&glConfigExt.shaderSubgroupBasicAvailable, -1, "KHR_shader_subgroup_basic"},               \
      {&glConfigExt.shaderSubgroupVoteAvailable, -1, "KHR_shader_subgroup_vote"},             \
      {&glConfigExt.shaderSubgroupArithmeticAvailable, -1, "KHR_shader_subgroup_arithmetic"}, \
      {&glConfigExt.shaderSubgroupBallotAvailable, -1, "KHR_shader_subgroup_ballot"},         \
      {&glConfigExt.shaderSubgroupShuffleAvailable, -1, "KHR_shader_subgroup_shuffle"},       \
      {&glConfigExt.shaderSubgroupShuffleRelativeAvailable, -1,                               \
       "KHR_shader_subgroup_shuffle_relative"},                                               \
      {&glConfigExt.shaderSubgroupQuadAvailable, -1, "KHR_shader_subgroup_quad"},

// Each row holds the address of its availability flag, not its value, so the table can be
// constexpr while the flags are filled in at run time. The number is the GLSL version that
// includes the feature: 0 means no #extension line is written at any version, -1 means one is
// written at every version.
constexpr GLSLExtension kGraphicsRows[] = {
    {&glConfigExt.gpuShader4Available, 130, "EXT_gpu_shader4"},
    {&glConfigExt.gpuShader5Available, 400, "ARB_gpu_shader5"},
    {&glConfigExt.textureGatherAvailable, 400, "ARB_texture_gather"},
    {&glConfigExt.textureIntegerAvailable, 0, "EXT_texture_integer"},
    {&glConfigExt.textureRGAvailable, 0, "ARB_texture_rg"},
    {&glConfigExt.uniformBufferObjectAvailable, 140, "ARB_uniform_buffer_object"},
    {&glConfigExt.usingBindlessTextures, -1, "ARB_bindless_texture"},
    {&glConfigExt.shaderDrawParametersAvailable, -1, "ARB_shader_draw_parameters"},
    {&glConfigExt.SSBOAvailable, 430, "ARB_shader_storage_buffer_object"},
    GLSL_SUBGROUP_ROWS};

// The compute stage has its own list, so an extension wanted in both kinds of program needs a row
// in both tables. Rows are written out in table order.
constexpr GLSLExtension kComputeRows[] = {
    {&glConfigExt.computeShaderAvailable, 430, "ARB_compute_shader"},
    {&glConfigExt.gpuShader4Available, 130, "EXT_gpu_shader4"},
    {&glConfigExt.gpuShader5Available, 400, "ARB_gpu_shader5"},
    {&glConfigExt.uniformBufferObjectAvailable, 140, "ARB_uniform_buffer_object"},
    {&glConfigExt.SSBOAvailable, 430, "ARB_shader_storage_buffer_object"},
    {&glConfigExt.shadingLanguage420PackAvailable, 420, "ARB_shading_language_420pack"},
    {&glConfigExt.explicitUniformLocationAvailable, 430, "ARB_explicit_uniform_location"},
    {&glConfigExt.shaderImageLoadStoreAvailable, 420, "ARB_shader_image_load_store"},
    {&glConfigExt.shaderAtomicCountersAvailable, 420, "ARB_shader_atomic_counters"},
    {&glConfigExt.shaderAtomicCounterOpsAvailable, -1, "ARB_shader_atomic_counter_ops"},
    {&glConfigExt.usingBindlessTextures, -1, "ARB_bindless_texture"},
    GLSL_SUBGROUP_ROWS};
#undef GLSL_SUBGROUP_ROWS

// GLSL 1.20 lacks smoothstep's generic form; 1.30 has the in/out keywords.
constexpr int kLastOldGLSLVersion = 120;
// From GLSL 1.50 the version line names a profile.
constexpr int kFirstProfileVersion = 150;

constexpr int kMaxShadowMaps = 5;
constexpr int kMaxRefLights = 1024;
constexpr int kTileSize = 16;
constexpr int kFallbackBones = 4;

// The material system's compute programs.
constexpr int kMaxViews = 10;
constexpr int kMaxFrames = 2;
// The product of the two limits above, 10 * 2 = 20; deriving it keeps the three defines
// consistent.
constexpr int kMaxViewFrames = kMaxViews * kMaxFrames;
constexpr int kMaxSurfaceCommandBatches = 4096;
constexpr int kMaxCommandCounters = 64;

// The values are those of glConfigExt.shadowingMode. A mode outside them matches no case in
// AppendShadowConstants and gets no algorithm define.
enum ShadowAlgorithm : int { ESM_LOW = 2, ESM = 3, VSM_LOW = 4, VSM = 5, EVSM = 6 };
constexpr int kPCSSSoftShadows = 6;

// Guarded, so that a define the text itself sets first wins; an empty value defines the name
// alone.
void AppendDefine(std::string& text, std::string_view name, std::string_view value) {
  // For the name TILE_SIZE and the value 16 this writes "#ifndef TILE_SIZE", "#define TILE_SIZE
  // 16" and "#endif", each on its own line.
  text.append("#ifndef ").append(name).append("\n#define ").append(name);
  if (!value.empty()) text.append(" ").append(value);
  text.append("\n#endif\n");
}

void AppendFlag(std::string& text, std::string_view name, bool on) {
  // A flag that is off stays undefined instead of becoming 0, so the texts have to test whether it
  // is defined.
  if (on) GLSL_AddDefineInt(text, name, 1);
}

// A constant that only some settings declare, with a define saying so: the preprocessor of the
// texts cannot see constants.
void AddOptionalConstFloat(std::string& text, std::string_view name, float value) {
  GLSL_AddConstFloat(text, name, value);
  GLSL_AddDefineInt(text, "HAVE_" + std::string(name), 1);
}

std::string CompatHeader() {
  if (glConfigExt.shadingLanguageVersion > kLastOldGLSLVersion) return "";
  return "float smoothstep(float edge0, float edge1, float x) { float t = clamp((x - edge0) / "
         "(edge1 - edge0), 0.0, 1.0); return t * t * (3.0 - 2.0 * t); }\n";
}

// Lets one vertex text compile under old and new GLSL. OUT(flat) becomes "flat out" in the new
// form and plain "varying" in the old one, where the mode is dropped.
std::string VertexHeader() {
  std::string text;
  if (glConfigExt.shadingLanguageVersion > kLastOldGLSLVersion) {
    text =
        "#define IN in\n#define OUT(mode) mode out\n#define textureCube texture\n"
        "#define texture2D texture\n#define texture2DProj textureProj\n#define texture3D texture\n";
  } else {
    text = "#define IN attribute\n#define OUT(mode) varying\n";
  }
  // The draw parameters are built-ins of the vertex stage alone. The two flat outputs declared
  // here carry them on, and their names must match the inputs in FragmentHeader; the vertex text
  // has to assign them.
  if (glConfigExt.shaderDrawParametersAvailable) {
    text +=
        "OUT(flat) int in_drawID;\nOUT(flat) int in_baseInstance;\n"
        "#define drawID gl_DrawIDARB\n#define baseInstance gl_BaseInstanceARB\n\n";
  }
  return text;
}

// Mirrors VertexHeader, but here IN takes the interpolation mode. The output has three forms: a
// declared "out" variable, a "varying out" one with EXT_gpu_shader4, or the built-in gl_FragColor.
std::string FragmentHeader() {
  std::string text;
  if (glConfigExt.shadingLanguageVersion > kLastOldGLSLVersion) {
    text =
        "#define IN(mode) mode in\n#define DECLARE_OUTPUT(type) out type outputColor;\n"
        "#define textureCube texture\n#define texture2D texture\n"
        "#define texture2DProj textureProj\n#define texture3D texture\n";
  } else if (glConfigExt.gpuShader4Available) {
    text = "#define IN(mode) varying\n#define DECLARE_OUTPUT(type) varying out type outputColor;\n";
  } else {
    // Here outputColor is just another name for gl_FragColor, so the type passed to DECLARE_OUTPUT
    // is ignored and the output is always a vec4.
    text =
        "#define IN(mode) varying\n#define outputColor gl_FragColor\n"
        "#define DECLARE_OUTPUT(type) /* empty*/\n";
  }
  // Makes bindless the default for every sampler uniform of the shader. The same flag puts the
  // ARB_bindless_texture line into the version declaration, without which this line would not
  // compile.
  if (glConfigExt.usingBindlessTextures) text += "layout(bindless_sampler) uniform;\n";
  if (glConfigExt.shaderDrawParametersAvailable) {
    text +=
        "IN(flat) int in_drawID;\nIN(flat) int in_baseInstance;\n"
        "#define drawID in_drawID\n#define baseInstance in_baseInstance\n\n";
  }
  return text;
}

std::string ComputeHeader() {
  std::string text;
  GLSL_AddDefineInt(text, "MAX_VIEWS", kMaxViews);
  GLSL_AddDefineInt(text, "MAX_FRAMES", kMaxFrames);
  GLSL_AddDefineInt(text, "MAX_VIEWFRAMES", kMaxViewFrames);
  GLSL_AddDefineInt(text, "MAX_SURFACE_COMMAND_BATCHES", kMaxSurfaceCommandBatches);
  GLSL_AddDefineInt(text, "MAX_COMMAND_COUNTERS", kMaxCommandCounters);
  // Image uniforms need their own default; the fragment header sets the one for samplers.
  if (glConfigExt.usingBindlessTextures) text += "layout(bindless_image) uniform;\n";
  return text;
}

void AppendShadowConstants(std::string& text) {
  int algorithm = glConfigExt.shadowingMode;
  // The low and normal variants share one define, so the texts see just the family of the
  // algorithm.
  switch (algorithm) {
    case ESM_LOW:
    case ESM:
      GLSL_AddDefineInt(text, "ESM", 1);
      break;
    case VSM_LOW:
    case VSM:
      GLSL_AddDefineInt(text, "VSM", 1);
      AppendFlag(text, "VSM_CLAMP", glConfig.hardwareType == GLHW_R300);
      break;
    case EVSM:
      GLSL_AddDefineInt(text, "EVSM", 1);
      text += "const vec2 r_EVSMExponents = vec2(" + GLSL_FormatFloat(kEVSMExponent) + ", " +
              GLSL_FormatFloat(kEVSMExponent) + ");\n";
      AppendFlag(text, "r_EVSMPostProcess", r_evsmPostProcess->integer != 0);
      break;
    default:
      break;
  }
  if (algorithm == VSM_LOW || algorithm == VSM || algorithm == EVSM) {
    // The finer epsilon, 0.000001, needs mode VSM, the OpenGL 3 driver type and hardware other
    // than R300. VSM_LOW and EVSM take 0.0001 on any hardware.
    bool fine = algorithm == VSM && glConfig.driverType == GLDRV_OPENGL3 &&
                glConfig.hardwareType != GLHW_R300;
    GLSL_AddConstFloat(text, "VSM_EPSILON", fine ? 0.000001f : 0.0001f);
  }
  for (const cvar_t* cvar : {r_lightBleedReduction, r_overDarkeningFactor, r_shadowMapDepthScale}) {
    // A zero value declares nothing, so the texts must check the matching HAVE_ define before they
    // use the constant.
    if (cvar->value != 0.0f) AddOptionalConstFloat(text, cvar->name, cvar->value);
  }
  if (r_debugShadowMaps->integer != 0) {
    GLSL_AddDefineInt(text, "r_debugShadowMaps", r_debugShadowMaps->integer);
  }
  // The value 6 selects PCSS and declares no sample count. Any other nonzero value is passed on
  // plus one: a setting of 1 gives r_PCFSamples = 2.
  if (r_softShadows->integer == kPCSSSoftShadows) {
    GLSL_AddDefineInt(text, "PCSS", 1);
  } else if (r_softShadows->integer != 0) {
    AddOptionalConstFloat(text, "r_PCFSamples", r_softShadows->value + 1.0f);
  }
  if (r_parallelShadowSplits->integer != 0) {
    // The number goes into the name and the value stays empty: a setting of 3 defines
    // r_parallelShadowSplits_3, which a text can test with #ifdef.
    AppendDefine(text, "r_parallelShadowSplits_" + std::to_string(r_parallelShadowSplits->integer),
                 "");
  }
  AppendFlag(text, "r_showParallelShadowSplits", r_showParallelShadowSplits->integer != 0);
}

// At most one debugging view: the first that is set.
void AppendDebugView(std::string& text) {
  // The order of this list, and of the chain after it, decides which view wins when several are
  // set. The last one, r_showGlobalMaterials, passes on its number, the others are defined as 1.
  for (const cvar_t* cvar :
       {r_showNormalMaps, r_showMaterialMaps, r_showLightMaps, r_showDeluxeMaps}) {
    if (cvar->integer != 0) {
      GLSL_AddDefineInt(text, cvar->name, 1);
      return;
    }
  }
  if (r_showReflectionMaps.Get()) {
    GLSL_AddDefineInt(text, "r_showReflectionMaps", 1);
  } else if (r_showVertexColors.Get()) {
    GLSL_AddDefineInt(text, "r_showVertexColors", 1);
  } else if (r_showGlobalMaterials.Get() != 0) {
    GLSL_AddDefineInt(text, "r_showGlobalMaterials", r_showGlobalMaterials.Get());
  }
}

// Joins values fixed in the code with those read from the configuration and the cvars. The screen
// size and tile step are baked into the text, so a change of resolution calls for a rebuild.
std::string EngineConstants() {
  std::string text = GLSL_FormatDefineFloat("r_AmbientScale", r_ambientScale->value) +
                     GLSL_FormatDefineFloat("r_SpecularScale", r_specularScale->value) +
                     GLSL_FormatDefineFloat("r_zNear", r_znear->value) +
                     GLSL_FormatDefineFloat("M_PI", std::numbers::pi_v<float>);
  GLSL_AddDefineInt(text, "MAX_SHADOWMAPS", kMaxShadowMaps);
  GLSL_AddDefineInt(text, "MAX_REF_LIGHTS", kMaxRefLights);
  GLSL_AddDefineInt(text, "NUM_LIGHT_LAYERS", glConfigExt.realtimeLightLayers);
  GLSL_AddDefineInt(text, "TILE_SIZE", kTileSize);
  // A width of 1920 and a height of 1080 become vec2(1.92000000e+03, 1.08000000e+03).
  text += GLSL_FormatDefineVec2("r_FBufSize", float(glConfig.vidWidth), float(glConfig.vidHeight));
  text += GLSL_FormatDefineVec2("r_tileStep", glState.tileStep[0], glState.tileStep[1]);

  // With shadow mapping off, none of the shadow defines exist, the debugging ones included.
  if (glConfigExt.shadowMapping) AppendShadowConstants(text);
  AppendFlag(text, "r_highPrecisionRendering", r_highPrecisionRendering.Get());
  if (glConfigExt.realtimeLighting) {
    GLSL_AddDefineInt(text, "r_realtimeLighting", 1);
    GLSL_AddDefineInt(text, "r_realtimeLightingRenderer", r_realtimeLightingRenderer.Get());
  }
  AppendFlag(text, "r_precomputedLighting", r_precomputedLighting->integer != 0);
  AppendDebugView(text);
  AppendFlag(text, "r_showCubeProbes", r_showCubeProbes.Get() != 0);
  AppendFlag(text, "r_materialDebug", r_materialDebug.Get());
  AppendFlag(text, "r_profilerRenderSubGroups", r_profilerRenderSubGroups.Get());
  // MAX_GLSL_BONES is declared in both branches, so a text can use it as an array size even
  // without skinning. Whether skinning may be used is told by r_vertexSkinning alone.
  if (glConfigExt.vboVertexSkinningAvailable) {
    GLSL_AddDefineInt(text, "r_vertexSkinning", 1);
    GLSL_AddConstInt(text, "MAX_GLSL_BONES", glConfigExt.maxVertexSkinningBones);
  } else {
    GLSL_AddConstInt(text, "MAX_GLSL_BONES", kFallbackBones);
  }
  AppendFlag(text, "r_halfLambertLighting", r_halfLambertLighting->integer != 0);
  if (r_rimLighting->integer != 0) {
    GLSL_AddDefineInt(text, "r_rimLighting", 1);
    GLSL_AddConstFloat(text, "r_RimExponent", r_rimExponent->value);
  }
  AppendFlag(text, "r_showLightTiles", r_showLightTiles->integer != 0);
  // Some switches below come from glConfigExt and others straight from a cvar. Keep the source of
  // each when editing: the cvar holds the user's setting, while the glConfigExt field is what the
  // rest of the configuration reports.
  AppendFlag(text, "r_normalMapping", glConfigExt.normalMapping);
  AppendFlag(text, "r_liquidMapping", r_liquidMapping->integer != 0);
  AppendFlag(text, "r_specularMapping", glConfigExt.specularMapping);
  AppendFlag(text, "r_physicalMapping", glConfigExt.physicalMapping);
  AppendFlag(text, "r_glowMapping", r_glowMapping->integer != 0);
  AppendFlag(text, "r_colorGrading", glConfigExt.colorGrading);
  return text;
}

void SetHeader(GLHeaderKind kind, const char* name, std::string text) {
  GLHeader& header = gl_shaderManager.Header(kind);
  header.name = name;
  // Counts the newlines before the move in the next step, after which the text no longer has a
  // defined content.
  header.lineCount = int(std::ranges::count(text, '\n'));
  header.text = std::move(text);
}

}  // namespace

// Replaces just the block with MAX_SURFACE_COMMANDS. Shaders compiled earlier keep the value they
// were built with.
void GLSL_RebuildWorldHeader() {
  SetHeader(GLHeaderKind::WORLD, "GLWorldHeader", GLSL_SurfaceCommandsDefine());
}

const GLSLExtensionTable kGraphicsExtensions{kGraphicsRows, int(std::size(kGraphicsRows))};
const GLSLExtensionTable kComputeExtensions{kComputeRows, int(std::size(kComputeRows))};

std::string GLSL_FormatFloat(float value) {
  // to_chars writes what printf writes in the C locale, whatever the process's locale is.
  constexpr int kDigits = 8;
  char buffer[64];
  // Eight decimals give nine significant digits, enough to restore any float exactly: 0.5 is
  // written as 5.00000000e-01. The longest result has 15 characters, so the buffer cannot run out.
  // The value has to be finite, as "inf" is no GLSL literal.
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), double(value),
                              std::chars_format::scientific, kDigits);
  return std::string(buffer, result.ptr);
}

std::string GLSL_FormatDefineInt(std::string_view name, int value) {
  std::string text;
  GLSL_AddDefineInt(text, name, value);
  return text;
}

std::string GLSL_FormatDefineFloat(std::string_view name, float value) {
  std::string text;
  AppendDefine(text, name, GLSL_FormatFloat(value));
  return text;
}

std::string GLSL_FormatDefineVec2(std::string_view name, float x, float y) {
  std::string text;
  AppendDefine(text, name, "vec2(" + GLSL_FormatFloat(x) + ", " + GLSL_FormatFloat(y) + ")");
  return text;
}

void GLSL_AddDefineInt(std::string& text, std::string_view name, int value) {
  AppendDefine(text, name, std::to_string(value));
}

void GLSL_AddConstFloat(std::string& text, std::string_view name, float value) {
  // A constant has no guard like the one around defines, so each name may be declared just once
  // per shader; a second declaration would not compile.
  text += "const float " + std::string(name) + " = " + GLSL_FormatFloat(value) + ";\n";
}

void GLSL_AddConstInt(std::string& text, std::string_view name, int value) {
  text += "const int " + std::string(name) + " = " + std::to_string(value) + ";\n";
}

// GLSL wants #version ahead of everything else and #extension ahead of ordinary code, so this text
// has to lead the shader source.
std::string GLSL_VersionDeclaration(const GLSLExtensionTable& table) {
  int version = glConfigExt.shadingLanguageVersion;
  const char* profile = version < kFirstProfileVersion ? ""
                        : glConfigExt.glCoreProfile    ? "core"
                                                       : "compatibility";
  std::string text = "#version " + std::to_string(version) + " " + profile + "\n\n";
  for (int i = 0; i < table.count; ++i) {
    const GLSLExtension& row = table.rows[i];
    if (!*row.available) continue;
    // At GLSL 3.30 ARB_gpu_shader5, core from 400, gets an #extension line, while EXT_gpu_shader4,
    // core from 130, does not. The test for -1 has to be separate, because no version is below it.
    if (version < row.coreVersion || row.coreVersion == -1) {
      text += std::string("#extension GL_") + row.name + " : require\n";
    }
    // Written whether the feature comes from the core language or from an extension, so the texts
    // have one name to test in both cases.
    text += std::string("#define HAVE_") + row.name + " 1\n";
  }
  return text;
}

std::string GLSL_SurfaceCommandsDefine() {
  return GLSL_FormatDefineInt("MAX_SURFACE_COMMANDS", int(R_MaxSurfaceCommands()));
}

// The order of these calls is free: each text is built from global state alone and goes into a
// slot of its own.
void GLSL_BuildHeaders() {
  SetHeader(GLHeaderKind::VERSION_DECLARATION, "GLVersionDeclaration",
            GLSL_VersionDeclaration(kGraphicsExtensions));
  SetHeader(GLHeaderKind::COMPUTE_VERSION_DECLARATION, "GLComputeVersionDeclaration",
            GLSL_VersionDeclaration(kComputeExtensions));
  SetHeader(GLHeaderKind::COMPAT, "GLCompatHeader", CompatHeader());
  SetHeader(GLHeaderKind::VERTEX, "GLVertexHeader", VertexHeader());
  SetHeader(GLHeaderKind::FRAGMENT, "GLFragmentHeader", FragmentHeader());
  SetHeader(GLHeaderKind::COMPUTE, "GLComputeHeader", ComputeHeader());
  GLSL_RebuildWorldHeader();
  SetHeader(GLHeaderKind::ENGINE_CONSTANTS, "GLEngineConstants", EngineConstants());
}
