// The GL and video configuration found at renderer start: glConfig, the public record the client
// receives (and the cgame host sends raw to the module), and glConfigExt, the extended
// capabilities and feature switches every renderer unit reads.
//
// Main thread only, written during start-up; read-only while the renderer runs.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/Log.h"

enum class glDriverVendor_t : int { UNKNOWN, ATI, INTEL, MESA, NVIDIA, NUM_DRIVER_VENDORS };

enum class glHardwareVendor_t : int {
  UNKNOWN,
  SOFTWARE,
  TRANSLATION,
  ARM,
  ATI,
  BROADCOM,
  INTEL,
  NVIDIA,
  NUM_HARDWARE_VENDORS
};

// Driver classes (glConfig.driverType) and hardware classes (glConfig.hardwareType).
enum : int { GLDRV_ICD = 0, GLDRV_STANDALONE = 1, GLDRV_OPENGL3 = 2, GLDRV_MESA = 3 };
enum : int { GLHW_GENERIC = 0, GLHW_R300 = 1 };

constexpr int kGLStringSize = 1024;

// Fixed layout: the cgame host copies it byte for byte into the module's memory.
struct GLConfig {
  char rendererString[kGLStringSize];
  char vendorString[kGLStringSize];
  char versionString[kGLStringSize];
  int maxTextureSize;
  int colorBits;
  int driverType;
  int hardwareType;
  int textureCompression;
  int displayIndex;
  float displayAspect;
  int displayWidth;
  int displayHeight;
  int vidWidth;
  int vidHeight;
  bool smpActive;
};
static_assert(sizeof(GLConfig) == 3120, "the cgame module reads GLConfig as 3120 raw bytes");
static_assert(offsetof(GLConfig, maxTextureSize) == 3072 && offsetof(GLConfig, vidHeight) == 3112 &&
              offsetof(GLConfig, smpActive) == 3116);

struct GLConfigExt {
  bool textureCompressionRGTCAvailable = false;
  int glHighestMajor = 0, glHighestMinor = 0;
  int glRequestedMajor = 0, glRequestedMinor = 0;
  int glMajor = 0, glMinor = 0;
  bool glCoreProfile = false;
  bool glForwardCompatibleContext = false;
  glDriverVendor_t driverVendor = glDriverVendor_t::UNKNOWN;
  glHardwareVendor_t hardwareVendor = glHardwareVendor_t::UNKNOWN;
  std::string glExtensionsString;
  std::string glEnabledExtensionsString;
  std::string glMissingExtensionsString;
  int max3DTextureSize = 0;
  int maxCubeMapTextureSize = 0;
  int maxTextureUnits = 0;
  char shadingLanguageVersionString[kGLStringSize] = {};
  int shadingLanguageVersion = 0;
  int maxVertexUniforms = 0;
  int maxVertexAttribs = 0;
  bool vboVertexSkinningAvailable = false;
  int maxVertexSkinningBones = 0;
  int maxAluInstructions = 0;
  int maxTexIndirections = 0;
  bool drawBuffersAvailable = false;
  bool internalFormatQuery2Available = false;
  bool textureHalfFloatAvailable = false;
  bool textureFloatAvailable = false;
  int textureRGBA16BlendAvailable = 0;  // -1 unknown, 0 no, 1 yes
  bool textureIntegerAvailable = false;
  bool textureRGAvailable = false;
  bool computeShaderAvailable = false;
  bool bindlessTexturesAvailable = false;
  bool usingBindlessTextures = false;
  bool shaderDrawParametersAvailable = false;
  bool SSBOAvailable = false;
  bool multiDrawIndirectAvailable = false;
  bool indirectParametersAvailable = false;
  bool shadingLanguage420PackAvailable = false;
  bool explicitUniformLocationAvailable = false;
  bool shaderImageLoadStoreAvailable = false;
  bool shaderAtomicCountersAvailable = false;
  bool shaderAtomicCounterOpsAvailable = false;
  bool shaderSubgroupAvailable = false;
  bool shaderSubgroupBasicAvailable = false;
  bool shaderSubgroupVoteAvailable = false;
  bool shaderSubgroupArithmeticAvailable = false;
  bool shaderSubgroupBallotAvailable = false;
  bool shaderSubgroupShuffleAvailable = false;
  bool shaderSubgroupShuffleRelativeAvailable = false;
  bool shaderSubgroupClusteredAvailable = false;  // never set
  bool shaderSubgroupQuadAvailable = false;
  bool materialSystemAvailable = false;
  bool usingMaterialSystem = false;
  bool gpuShader4Available = false;
  bool gpuShader5Available = false;
  bool textureGatherAvailable = false;
  int maxDrawBuffers = 0;
  float maxTextureAnisotropy = 0;
  float textureAnisotropy = 0;
  bool textureAnisotropyAvailable = false;
  int maxRenderbufferSize = 0;
  int maxColorAttachments = 0;
  bool getProgramBinaryAvailable = false;
  bool bufferStorageAvailable = false;
  bool uniformBufferObjectAvailable = false;
  int maxUniformBlockSize = 0;  // bytes; 0 without uniform buffers
  bool mapBufferRangeAvailable = false;
  bool syncAvailable = false;
  bool halfFloatVertexAvailable = false;
  // Feature switches decided by the shader system's feature check.
  bool colorGrading = false;
  bool realtimeLighting = false;
  int realtimeLightLayers = 0;
  bool shadowMapping = false;
  int shadowingMode = 0;
  bool deluxeMapping = false;
  bool normalMapping = false;
  bool specularMapping = false;
  bool physicalMapping = false;
  bool reliefMapping = false;
  bool reflectionMapping = false;
  bool reflectionCubeMapsBuilt = false;
  bool bloom = false;
  bool motionBlur = false;
};

// Cleared when the window is destroyed.
extern GLConfig glConfig;
// Never cleared: the next start's checks read the vendors the last detection found.
extern GLConfigExt glConfigExt;

// The window, context and extension code logs here.
extern Log::Logger glconfigLog;

// Display names; "OutOfRange" for values past the table.
const char* GLimp_DriverVendorName(int vendor);
const char* GLimp_HardwareVendorName(int vendor);
