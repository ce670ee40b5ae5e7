// The uniform classes: one u_<Name> class per GLSL uniform, named after it, with its type and
// whether it is global (set through the GL also in material-system programs). Every program that
// has the uniform derives from the same class.
#pragma once

#include "engine/renderer/glsl/GLUniform.h"

// X(name, typed base, global). The shadow maps of omni lights (u_ShadowMap, u_ShadowClipMap) are
// cube maps.
#define GLSL_UNIFORMS(X)                                  \
  X(u_CloudHeight, GLUniform1f, false)                    \
  X(u_DeformMagnitude, GLUniform1f, false)                \
  X(u_DepthScale, GLUniform1f, false)                     \
  X(u_FogDensity, GLUniform1f, false)                     \
  X(u_FresnelBias, GLUniform1f, false)                    \
  X(u_FresnelPower, GLUniform1f, false)                   \
  X(u_FresnelScale, GLUniform1f, false)                   \
  X(u_InverseGamma, GLUniform1f, false)                   \
  X(u_InversePortalRange, GLUniform1f, false)             \
  X(u_LightFactor, GLUniform1f, false)                    \
  X(u_LightRadius, GLUniform1f, false)                    \
  X(u_LightScale, GLUniform1f, false)                     \
  X(u_P00, GLUniform1f, false)                            \
  X(u_P11, GLUniform1f, false)                            \
  X(u_RefractionIndex, GLUniform1f, false)                \
  X(u_ReliefDepthScale, GLUniform1f, false)               \
  X(u_ReliefOffsetBias, GLUniform1f, false)               \
  X(u_ShadowBlur, GLUniform1f, false)                     \
  X(u_ShadowTexelSize, GLUniform1f, false)                \
  X(u_VertexInterpolation, GLUniform1f, false)            \
  X(u_DeformEnable, GLUniform1f, true)                    \
  X(u_EnvironmentInterpolation, GLUniform1f, true)        \
  X(u_FogEyeT, GLUniform1f, true)                         \
  X(u_ProfilerZero, GLUniform1f, true)                    \
  X(u_Time, GLUniform1f, true)                            \
  X(u_lightLayer, GLUniform1i, false)                     \
  X(u_numLights, GLUniform1i, true)                       \
  X(u_FirstPortalGroup, GLUniform1ui, false)              \
  X(u_Frame, GLUniform1ui, false)                         \
  X(u_SurfaceCommandsOffset, GLUniform1ui, false)         \
  X(u_TotalPortals, GLUniform1ui, false)                  \
  X(u_ViewHeight, GLUniform1ui, false)                    \
  X(u_ViewID, GLUniform1ui, false)                        \
  X(u_ViewWidth, GLUniform1ui, false)                     \
  X(u_ProfilerRenderSubGroups, GLUniform1ui, true)        \
  X(u_TotalDrawSurfs, GLUniform1ui, true)                 \
  X(u_Horizontal, GLUniform1Bool, true)                   \
  X(u_InitialDepthLevel, GLUniform1Bool, true)            \
  X(u_ShowTris, GLUniform1Bool, true)                     \
  X(u_UseCloudMap, GLUniform1Bool, true)                  \
  X(u_UseFrustumCulling, GLUniform1Bool, true)            \
  X(u_UseOcclusionCulling, GLUniform1Bool, true)          \
  X(u_SpecularExponent, GLUniform2f, false)               \
  X(u_TexScale, GLUniform2f, false)                       \
  X(u_blurVec, GLUniform3f, false)                        \
  X(u_CameraPosition, GLUniform3f, false)                 \
  X(u_FogColor, GLUniform3f, false)                       \
  X(u_LightColor, GLUniform3f, false)                     \
  X(u_LightDir, GLUniform3f, false)                       \
  X(u_LightOrigin, GLUniform3f, false)                    \
  X(u_NormalScale, GLUniform3f, false)                    \
  X(u_UnprojectionParams, GLUniform3f, false)             \
  X(u_zFar, GLUniform3f, false)                           \
  X(u_LightGridOrigin, GLUniform3f, true)                 \
  X(u_LightGridScale, GLUniform3f, true)                  \
  X(u_MaterialColour, GLUniform3f, true)                  \
  X(u_ViewOrigin, GLUniform3f, true)                      \
  X(u_ViewUp, GLUniform3f, true)                          \
  X(u_Color, GLUniform4f, false)                          \
  X(u_ShadowParallelSplitDistances, GLUniform4f, false)   \
  X(u_FogDepthVector, GLUniform4f, true)                  \
  X(u_FogDistanceVector, GLUniform4f, true)               \
  X(u_LightAttenuationMatrix, GLUniformMatrix4f, false)   \
  X(u_ModelViewMatrix, GLUniformMatrix4f, false)          \
  X(u_TextureMatrix, GLUniformMatrix4f, false)            \
  X(u_UnprojectMatrix, GLUniformMatrix4f, true)           \
  X(u_ViewMatrix, GLUniformMatrix4f, false)               \
  X(u_ModelMatrix, GLUniformMatrix4f, true)               \
  X(u_ModelViewMatrixTranspose, GLUniformMatrix4f, true)  \
  X(u_ModelViewProjectionMatrix, GLUniformMatrix4f, true) \
  X(u_ProjectionMatrixTranspose, GLUniformMatrix4f, true) \
  X(u_AttenuationMapXY, GLUniformSampler2D, false)        \
  X(u_AttenuationMapZ, GLUniformSampler2D, false)         \
  X(u_CloudMap, GLUniformSampler2D, false)                \
  X(u_ColorMap, GLUniformSampler2D, false)                \
  X(u_DiffuseMap, GLUniformSampler2D, false)              \
  X(u_GlowMap, GLUniformSampler2D, false)                 \
  X(u_HeightMap, GLUniformSampler2D, false)               \
  X(u_MaterialMap, GLUniformSampler2D, false)             \
  X(u_NormalMap, GLUniformSampler2D, false)               \
  X(u_RandomMap, GLUniformSampler2D, false)               \
  X(u_ShadowClipMap0, GLUniformSampler2D, false)          \
  X(u_ShadowClipMap1, GLUniformSampler2D, false)          \
  X(u_ShadowClipMap2, GLUniformSampler2D, false)          \
  X(u_ShadowClipMap3, GLUniformSampler2D, false)          \
  X(u_ShadowClipMap4, GLUniformSampler2D, false)          \
  X(u_ShadowMap0, GLUniformSampler2D, false)              \
  X(u_ShadowMap1, GLUniformSampler2D, false)              \
  X(u_ShadowMap2, GLUniformSampler2D, false)              \
  X(u_ShadowMap3, GLUniformSampler2D, false)              \
  X(u_ShadowMap4, GLUniformSampler2D, false)              \
  X(u_CurrentMap, GLUniformSampler2D, true)               \
  X(u_DepthMap, GLUniformSampler2D, true)                 \
  X(u_FogMap, GLUniformSampler2D, true)                   \
  X(u_PortalMap, GLUniformSampler2D, true)                \
  X(u_ColorMap3D, GLUniformSampler3D, false)              \
  X(u_LightGrid1, GLUniformSampler3D, true)               \
  X(u_LightGrid2, GLUniformSampler3D, true)               \
  X(u_ColorMapCube, GLUniformSamplerCube, false)          \
  X(u_ShadowClipMap, GLUniformSamplerCube, false)         \
  X(u_ShadowMap, GLUniformSamplerCube, false)             \
  X(u_EnvironmentMap0, GLUniformSamplerCube, true)        \
  X(u_EnvironmentMap1, GLUniformSamplerCube, true)

// The bones of one skinned batch: a rotation quaternion and a translation with scale each.
constexpr std::uint32_t kMaxGLSLBones = 256;
constexpr std::uint32_t kVec4sPerBone = 2;

// X(name, typed base, element count); arrays are never global.
#define GLSL_ARRAY_UNIFORMS(X)                           \
  X(u_Bones, GLUniform4fv, kVec4sPerBone* kMaxGLSLBones) \
  X(u_Frustum, GLUniform4fv, 6)                          \
  X(u_ShadowMatrix, GLUniformMatrix4fv, 5)

#define GLSL_DECLARE_UNIFORM(Name, Base, Global)                     \
  class Name : public Base {                                         \
   public:                                                           \
    explicit Name(GLShader* shader) : Base(shader, #Name, Global) {} \
  };
#define GLSL_DECLARE_ARRAY_UNIFORM(Name, Base, Count)               \
  class Name : public Base {                                        \
   public:                                                          \
    explicit Name(GLShader* shader) : Base(shader, #Name, Count) {} \
  };
GLSL_UNIFORMS(GLSL_DECLARE_UNIFORM)
GLSL_ARRAY_UNIFORMS(GLSL_DECLARE_ARRAY_UNIFORM)
#undef GLSL_DECLARE_UNIFORM
#undef GLSL_DECLARE_ARRAY_UNIFORM

// The light and deluxe maps are plain samplers typed as 2D textures.
class u_DeluxeMap : public GLUniformSampler {
 public:
  explicit u_DeluxeMap(GLShader* shader)
      : GLUniformSampler(shader, "u_DeluxeMap", "sampler2D", false) {}
};
class u_LightMap : public GLUniformSampler {
 public:
  explicit u_LightMap(GLShader* shader)
      : GLUniformSampler(shader, "u_LightMap", "sampler2D", false) {}
};

// The light tiles are an unsigned integer texture, which only an unsigned sampler reads.
class u_LightTiles : public GLUniformSampler {
 public:
  explicit u_LightTiles(GLShader* shader)
      : GLUniformSampler(shader, "u_LightTiles", "usampler3D", true) {}
};

// Programs with alpha tests discard a fragment when |alpha + threshold| <= 1.
class u_AlphaThreshold : public GLUniform1f {
 public:
  explicit u_AlphaThreshold(GLShader* shader) : GLUniform1f(shader, "u_AlphaThreshold", false) {}
  // The threshold of the alpha-test field (bits 23 to 25) of a GL state word; the entity-alpha
  // tests compare with the alpha of entityColor (0 to 255).
  void SetFromStateBits(std::uint32_t stateBits, std::uint8_t entityAlpha);
};

// The factor of the vertex colour in colour = vertex colour * u_ColorModulate + u_Color.
class u_ColorModulate : public GLUniform4f {
 public:
  explicit u_ColorModulate(GLShader* shader) : GLUniform4f(shader, "u_ColorModulate", false) {}
  // From a stage's colour and alpha generators; the vertex colour enters at the map's light
  // factor when useLightFactor is set. Turns the colour attribute on where the vertex colour is
  // read.
  void SetUniform_ColorModulate(int colorGen, int alphaGen, bool useLightFactor, float lightFactor);
};

// The programs that take vertex deforms get u_Time through it, as their last uniform.
class GLDeformStage : public u_Time {
 public:
  explicit GLDeformStage(GLShader* shader) : u_Time(shader) {}
};

// The light list of the tiled light renderer and the light-mapping programs.
class u_Lights : public GLUniformBlock {
 public:
  explicit u_Lights(GLShader* shader) : GLUniformBlock(shader, "u_Lights") {}
};
