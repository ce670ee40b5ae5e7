// The shader (material) records: what a script or an image makes of a surface's look, read by the
// back end while drawing. Finished shaders and their stages live in the hunk until the renderer
// shuts down; nothing changes them afterwards but R_RemapShader (remapTarget) and the material
// system's stage data.
//
// Built on the main thread; the back end reads finished shaders only.
#pragma once

#include <cstdint>

#include "engine/renderer/gl/Image.h"
#include "engine/renderer/glsl/VertexDeform.h"
#include "engine/renderer/shaders/records/ShaderLimits.h"

struct shaderStage_t;
struct shader_t;
struct Material;
struct drawSurf_t;

// What a shader was registered for.
enum class shaderKind_t : int32_t { SHADER_2D, SHADER_3D_DYNAMIC, SHADER_3D_STATIC, SHADER_LIGHT };
constexpr int kShaderKinds = 4;

// Draw order of a shader; a script may give any number in between, larger draws later.
enum class sortClass_t : int32_t {
  BAD,
  PORTAL,
  DEPTH,
  ENV_FOG,
  OPAQUE,
  ENV_NOFOG,
  DECAL,
  SEE_THROUGH,
  BANNER,
  FOG,
  UNDERWATER,
  WATER,
  FAR_AWAY,  // printed "FAR", a name zlib's headers take as a macro
  MEDIUM,
  CLOSE,
  BLEND0,
  BLEND1,
  BLEND2,
  BLEND3,
  BLEND6,
  ALMOST_NEAREST,
  NEAREST,
  POST_PROCESS,
};
constexpr int kSortClasses = 23;

// What a stage draws.
enum class stageKind_t : int32_t {
  COLORMAP,
  GLOWMAP,
  DIFFUSEMAP,
  NORMALMAP,
  HEIGHTMAP,
  PHYSICALMAP,
  SPECULARMAP,
  REFLECTIONMAP,
  REFRACTIONMAP,
  DISPERSIONMAP,
  SKYBOXMAP,
  SCREENMAP,
  PORTALMAP,
  HEATHAZEMAP,
  LIQUIDMAP,
  FOGMAP,
  LIGHTMAP,
  STYLELIGHTMAP,
  STYLECOLORMAP,
  COLLAPSE_COLORMAP,
  COLLAPSE_DIFFUSEMAP,
  COLLAPSE_REFLECTIONMAP,
  ATTENUATIONMAP_XY,
  ATTENUATIONMAP_XZ,
};
constexpr int kStageKinds = 24;

// How other maps are folded into a stage.
enum class stageCollapse_t : int32_t { NONE, BEGUN, PHONG, PBR, REFLECTION };

enum class colorSource_t : int32_t {
  NOT_SET,
  IDENTITY_LIGHTING,
  IDENTITY,
  ENTITY,
  ONE_MINUS_ENTITY,
  VERTEX,
  ONE_MINUS_VERTEX,
  WAVE,
  CONST,
  CUSTOM_RGB,
  CUSTOM_RGBs,
};

// IDENTITY is also the generator when a stage names none.
enum class alphaSource_t : int32_t {
  IDENTITY,
  ENTITY,
  ONE_MINUS_ENTITY,
  VERTEX,
  ONE_MINUS_VERTEX,
  WAVE,
  PORTAL,
  CONST,
  CUSTOM,
};

enum class texModKind_t : int32_t {
  NONE,
  TRANSFORM,
  TURBULENT,
  SCROLL,
  SCALE,
  STRETCH,
  ROTATE,
  ENTITY_TRANSLATE,
  SCROLL_EXPRESSIONS,
  SCALE_EXPRESSIONS,
  CENTER_SCALE,
  SHEAR,
  ROTATE_EXPRESSION,
};

enum class faceCull_t : int32_t { FRONT_SIDED, TWO_SIDED, BACK_SIDED };

// The wave functions and deform kinds of glsl/VertexDeform.h; function 0 is none.
constexpr int kWaveFunctions = 7;

// The words of an expression and its postfix operations; the names and precedences are in
// expressions/ExpressionOps.h.
enum class exprOpcode_t : int32_t {
  BAD,
  LOGICAL_AND,
  LOGICAL_OR,
  GREATER_EQUAL,
  LESS_EQUAL,
  EQUAL,
  NOT_EQUAL,
  ADD,
  SUBTRACT,
  DIVIDE,
  MODULO,
  MULTIPLY,
  NEGATE,
  LESS,
  GREATER,
  LEFT_BRACKET,
  RIGHT_BRACKET,
  LEFT_TABLE_BRACKET,
  RIGHT_TABLE_BRACKET,
  CONSTANT,
  TIME,
  PARM0,
  PARM1,
  PARM2,
  PARM3,
  PARM4,
  PARM5,
  PARM6,
  PARM7,
  PARM8,
  PARM9,
  PARM10,
  PARM11,
  GLOBAL0,
  GLOBAL1,
  GLOBAL2,
  GLOBAL3,
  GLOBAL4,
  GLOBAL5,
  GLOBAL6,
  GLOBAL7,
  FRAGMENT_SHADERS,
  FRAME_BUFFER_OBJECTS,
  SOUND,
  DISTANCE,
  TABLE,
};
constexpr int kExprOpcodes = 46;

struct expressionOp_t {
  exprOpcode_t opcode;
  float value;
};

// Postfix operations; operationCount 0 is no expression.
struct shaderExpression_t {
  expressionOp_t operations[kMaxExpressionOps];
  int32_t operationCount;
};

struct textureModifier_t {
  texModKind_t kind;
  waveForm_t wave;
  float matrix[16];  // column-major 4x4
  float scale[2];
  float scroll[2];
  float rotationSpeed;
  shaderExpression_t sExpression;
  shaderExpression_t tExpression;
  shaderExpression_t rotationExpression;
};

struct textureBundle_t {
  // Images of an animMap list; 0 or 1 shows images[0] alone.
  uint8_t imageCount;
  float animationSpeed;
  image_t* images[kMaxImageAnimations];
  int32_t texModCount;
  // kMaxTexMods working records while a shader is built, texModCount hunk records once finished.
  textureModifier_t* modifiers;
  int32_t videoHandle;
  bool showsVideo;
};

// The bundles of a stage.
enum textureBundleIndex : int {
  TB_COLORMAP,
  TB_NORMALMAP,
  TB_HEIGHTMAP,
  TB_MATERIALMAP,
  TB_GLOWMAP,
};

// The material system's operations of a stage: write a surface's stage data into the material
// buffer, bind the stage's program and textures, choose the stage's program variant.
using StageRenderer = void (*)(shaderStage_t* stage);
using MaterialSurfaceUpdater = void (*)(uint32_t* materials, Material& material,
                                        drawSurf_t* drawSurf, uint32_t stage);
using MaterialBinder = void (*)(Material& material);
using MaterialSelector = void (*)(Material& material, shaderStage_t* stage, drawSurf_t* drawSurf);

struct shaderStage_t {
  stageKind_t type;
  stageCollapse_t collapseKind;
  bool active;
  bool dpMaterial;  // DarkPlaces extra maps were found for its colour map
  StageRenderer renderer;
  MaterialSurfaceUpdater materialSurfaceUpdater;
  MaterialBinder materialBinder;
  MaterialSelector materialSelector;
  bool doShadowFill;
  bool doForwardLighting;
  textureBundle_t bundles[kMaxTextureBundles];
  // The stage is skipped while it evaluates to 0 (no expression: 1).
  shaderExpression_t condition;
  waveForm_t rgbWaveForm;
  colorSource_t rgbGen;
  shaderExpression_t rgbExpression;
  shaderExpression_t redExpression;
  shaderExpression_t greenExpression;
  shaderExpression_t blueExpression;
  waveForm_t alphaWaveForm;
  alphaSource_t alphaGen;
  shaderExpression_t alphaExpression;
  shaderExpression_t alphaTestExpression;
  bool tcGenEnvironment;
  bool tcGenLightmap;
  uint8_t constColor[4];  // R, G, B of rgbGen const, A of alphaGen const
  uint32_t glState;       // GLS_* bits (gl/GLState.h)
  bool mapIsCube;
  int32_t deformVariant;  // GLSL deform variant of the shader's deforms, 0 none
  bool noPicMip;
  bool fitScreen;
  bool ownFilter;  // imageFilter overrides the shader's
  FilterType imageFilter;
  bool ownWrap;  // wrapS and wrapT override the shader's
  WrapType wrapS;
  WrapType wrapT;
  bool highQuality;
  bool forceHighQuality;
  bool depthFade;
  float depthFadeDistance;
  shaderExpression_t refractionIndexExpression;
  shaderExpression_t specularExponentMin;
  shaderExpression_t specularExponentMax;
  shaderExpression_t fresnelPowerExpression;
  shaderExpression_t fresnelScaleExpression;
  shaderExpression_t fresnelBiasExpression;
  bool heightMapInNormalMap;
  bool useNormalMapping;
  bool useDeluxeMapping;
  bool useReliefMapping;
  bool usePhysicalMapping;
  bool useSpecularMapping;
  bool useGlowMapping;
  // Sign of each normal-map axis; a first byte of 0 is "not set".
  int8_t normalFormat[3];
  float normalScale[3];
  shaderExpression_t normalIntensityExpression;
  shaderExpression_t fogDensityExpression;
  shaderExpression_t depthScaleExpression;
  shaderExpression_t deformMagnitudeExpression;
  bool noFog;
  // Set by the material system: what of the stage changes from frame to frame.
  bool dynamic;
  bool colorDynamic;
  bool texMatricesDynamic;
  bool texturesDynamic;
};

// An alternative shader chosen by a state name ("when"); slot 0 has no name and keeps the
// registration flags in index.
struct whenShader_t {
  const char* name;
  int32_t index;
};

struct shader_t {
  char name[kMaxShaderName];  // without extension
  shaderKind_t type;
  int32_t index;  // the handle: position in the shader array
  int32_t sortedPosition;
  float sort;      // a sortClass_t value or any number a script gives
  bool isDefault;  // stands in for a missing or broken definition
  uint32_t surfaceFlags;
  uint32_t contentFlags;  // kContentsFog marks a fog volume
  bool entityMergable;
  bool alphaTested;
  float fogColor[3];
  float fogDepthForOpaque;
  // 0 no fog pass; 1 with the depth-equal fog shader; 2 with the less-or-equal one.
  int32_t fogMode;
  bool noFog;
  bool reliefMappingOff;
  float reliefOffset;
  float reliefScale;
  bool noShadows;
  bool translucent;
  bool forceOpaque;
  bool skyShader;
  float skyCloudHeight;
  image_t* skyOuterBox;
  image_t* skyInnerBox;
  float portalRange;  // 0 until completion gives the default range
  bool portalShader;
  faceCull_t cull;
  bool polygonOffset;
  float polygonOffsetAmount;
  bool noPicMip;
  bool fitScreen;
  int32_t imageMinDimension;  // 0 none
  int32_t imageMaxDimension;
  FilterType imageFilter;
  WrapType wrapS;
  WrapType wrapT;
  bool interactLight;
  bool spriteFacesView;
  int32_t autoSpriteMode;  // 0 none, 1 autosprite, 2 autosprite2
  uint8_t deformCount;
  vertexDeform_t deforms[kMaxShaderDeforms];
  shaderStage_t* stages;
  shaderStage_t* stagesEnd;
  shader_t* remapTarget;
  whenShader_t whenShaders[kMaxAlternativeShaders];
  shader_t* depthPassShader;
  shader_t* fogPassShader;
  shader_t* hashNext;

  int StageCount() const { return int(stagesEnd - stages); }
};

// Whether the material system draws the shader's world surfaces: sky, portal and autosprite
// surfaces are drawn otherwise.
inline bool R_ShaderUsesMaterialSystem(const shader_t& shader) {
  return !shader.skyShader && !shader.portalShader && shader.autoSpriteMode == 0;
}

// The content flag of a fog volume.
constexpr uint32_t kContentsFog = 0x40;
