// A family of small GLSL programs that drive the shader system through its real parts: program
// classes built like the catalogue's (a GLShader, uniform bases, a deform stage, compile macros)
// and their texts, which the tests write into a directory of their own that "shaderpath" names.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/renderer/glsl/CompileMacros.h"
#include "engine/renderer/glsl/GLShader.h"
#include "engine/renderer/glsl/SamplerUnits.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/Uniforms.h"

namespace GLSLTest {

// A uniform of every typed class, a uniform block, a deform stage and three macros, of which the
// first two refuse each other.
class GLShader_testUniforms : public GLShader,
                              public u_ModelMatrix,
                              public u_Bones,
                              public u_ShadowMatrix,
                              public u_ViewOrigin,
                              public u_ColorMap,
                              public u_ColorMap3D,
                              public u_ColorMapCube,
                              public u_DeluxeMap,
                              public u_AlphaThreshold,
                              public u_numLights,
                              public u_Frame,
                              public u_ShowTris,
                              public u_SpecularExponent,
                              public u_Color,
                              public u_ColorModulate,
                              public u_Lights,
                              public GLDeformStage,
                              public GLCompileMacro_USE_TCGEN_ENVIRONMENT,
                              public GLCompileMacro_USE_TCGEN_LIGHTMAP,
                              public GLCompileMacro_USE_DEPTH_FADE {
 public:
  GLShader_testUniforms()
      : GLShader("testUniforms", "testUniforms", ATTR_POSITION),
        u_ModelMatrix(this),
        u_Bones(this),
        u_ShadowMatrix(this),
        u_ViewOrigin(this),
        u_ColorMap(this),
        u_ColorMap3D(this),
        u_ColorMapCube(this),
        u_DeluxeMap(this),
        u_AlphaThreshold(this),
        u_numLights(this),
        u_Frame(this),
        u_ShowTris(this),
        u_SpecularExponent(this),
        u_Color(this),
        u_ColorModulate(this),
        u_Lights(this),
        GLDeformStage(this),
        GLCompileMacro_USE_TCGEN_ENVIRONMENT(this),
        GLCompileMacro_USE_TCGEN_LIGHTMAP(this),
        GLCompileMacro_USE_DEPTH_FADE(this) {}
  void SetSamplerUnits(const ShaderProgram& program) const override {
    constexpr SamplerUnit kUnits[] = {
        {"u_ColorMap", 0}, {"u_ColorMap3D", 1}, {"u_ColorMapCube", 2}, {"u_DeluxeMap", 3}};
    GLSL_SetSamplerUnits(program, kUnits);
  }
};

// A material-system program: members of every alignment in an order the layout changes, a pad
// word at the end, and a global matrix whose name starts with a member's.
class GLShader_testMaterial : public GLShader,
                              public u_AlphaThreshold,
                              public u_ViewOrigin,
                              public u_Color,
                              public u_ShowTris,
                              public u_SpecularExponent,
                              public u_ColorMap,
                              public u_LightColor,
                              public u_ModelViewMatrix,
                              public u_ModelViewMatrixTranspose,
                              public u_Frame,
                              public u_Frustum,
                              public u_lightLayer,
                              public GLDeformStage {
 public:
  GLShader_testMaterial()
      : GLShader("testMaterial", "testMaterial", ATTR_POSITION, true),
        u_AlphaThreshold(this),
        u_ViewOrigin(this),
        u_Color(this),
        u_ShowTris(this),
        u_SpecularExponent(this),
        u_ColorMap(this),
        u_LightColor(this),
        u_ModelViewMatrix(this),
        u_ModelViewMatrixTranspose(this),
        u_Frame(this),
        u_Frustum(this),
        u_lightLayer(this),
        GLDeformStage(this) {}
};

// The light-mapping sampler list over samplers that its grid macro switches: one list for both
// permutations, each using one sampler of a pair that shares a unit.
class GLShader_testSamplers : public GLShader,
                              public u_DiffuseMap,
                              public u_NormalMap,
                              public u_HeightMap,
                              public u_MaterialMap,
                              public u_LightMap,
                              public u_DeluxeMap,
                              public u_GlowMap,
                              public u_EnvironmentMap0,
                              public u_EnvironmentMap1,
                              public u_LightGrid1,
                              public u_LightGrid2,
                              public u_LightTiles,
                              public GLCompileMacro_USE_GRID_LIGHTING {
 public:
  GLShader_testSamplers()
      : GLShader("testSamplers", "testSamplers", ATTR_POSITION),
        u_DiffuseMap(this),
        u_NormalMap(this),
        u_HeightMap(this),
        u_MaterialMap(this),
        u_LightMap(this),
        u_DeluxeMap(this),
        u_GlowMap(this),
        u_EnvironmentMap0(this),
        u_EnvironmentMap1(this),
        u_LightGrid1(this),
        u_LightGrid2(this),
        u_LightTiles(this),
        GLCompileMacro_USE_GRID_LIGHTING(this) {}
  void SetSamplerUnits(const ShaderProgram& program) const override {
    GLSL_SetSamplerUnits(program, SamplerUnits::lightMapping);
  }
};

// Macros whose features the configuration can switch off, and a fixed define.
class GLShader_testFeatures : public GLShader,
                              public u_Color,
                              public GLCompileMacro_USE_DELUXE_MAPPING,
                              public GLCompileMacro_USE_RELIEF_MAPPING,
                              public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP {
 public:
  GLShader_testFeatures()
      : GLShader("testFeatures", "testFeatures", ATTR_POSITION),
        u_Color(this),
        GLCompileMacro_USE_DELUXE_MAPPING(this),
        GLCompileMacro_USE_RELIEF_MAPPING(this),
        GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this) {}
  void AppendCompileMacros(std::string& macros) const override { macros += "TEST_FIXED "; }
};

// A program of the given main shader name with one uniform, for texts that must fail.
class GLShader_testNamed : public GLShader, public u_Color {
 public:
  explicit GLShader_testNamed(const std::string& name)
      : GLShader(name, name, ATTR_POSITION), u_Color(this) {}
};

// The test family's GLSL files: names and texts.
const std::vector<std::pair<std::string, std::string>>& TestFamilyFiles();

// The test family's GLSL files, in a directory removed with the object.
class ShaderDirectory {
 public:
  ShaderDirectory();
  ~ShaderDirectory();
  ShaderDirectory(const ShaderDirectory&) = delete;
  ShaderDirectory& operator=(const ShaderDirectory&) = delete;

  const std::string& Path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace GLSLTest
