/*
 * Holds the GLSL texts of the test programs and puts them on disk for the shader system to load as
 * external sources. A ShaderDirectory creates a unique temporary directory, writes the whole
 * family plus the built-in deform text into it, and removes it when destroyed. Its path is what
 * "shaderpath" has to name, so the object must outlive every load from there. A test can replace a
 * single text through Write, which changes the copy on disk and leaves the shared table as it was.
 */
#include "engine/renderer/glsl/tests/TestPrograms.h"

#include <system_error>
#include <utility>

namespace GLSLTest {
namespace {

// The vertex stage of the programs whose tests concern the fragment stage. It takes positions as
// clip space, with no matrix and no deform, and writes no varying. The link failure of
// testBrokenLink depends on that last point, because its fragment stage reads one.
constexpr const char* kSimpleVertex = R"(IN vec3 attr_Position;

void main()
{
	gl_Position = vec4(attr_Position, 1.0);
}
)";

// Main texts are named after their program with _vp or _fp, and pieces that #insert pulls in have
// no suffix. Comparisons with -12345.0 keep uniforms in use, since a GLSL compiler may drop unused
// ones, while ordinary values never enter those branches. Reading u_Bones[511] and
// u_ShadowMatrix[4] keeps the arrays at full length. In testUniforms the macros show in the pixel:
// a u_Color of (1, 0, 0, 1) gains green with USE_TCGEN_ENVIRONMENT and blue with USE_DEPTH_FADE.
// The broken programs fail in main, inside a piece, at link time, and in main after a sound piece.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"testPiece.glsl", R"(// A piece of the test family.
vec4 TestPieceScale(vec4 pos)
{
	return pos;
}
)"},
    {"testUniforms_vp.glsl", R"(IN vec3 attr_Position;

uniform mat4 u_ModelMatrix;
uniform vec4 u_Bones[512];
uniform mat4 u_ShadowMatrix[5];
uniform vec3 u_ViewOrigin;
uniform float u_Time;

OUT(smooth) vec4 var_Probe;

void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time);

#insert testPiece

void main()
{
	vec4 pos = vec4(attr_Position, 1.0);
	vec3 normal = vec3(0.0, 0.0, 1.0);
	vec2 st = vec2(0.0);
	vec4 color = vec4(1.0);
	DeformVertex(pos, normal, st, color, u_Time);
	gl_Position = u_ModelMatrix * TestPieceScale(pos);
	var_Probe = vec4(0.0);
	if (u_Time == -12345.0) var_Probe = u_Bones[511] + u_ShadowMatrix[4][3] + vec4(u_ViewOrigin, 1.0);
}
)"},
    {"testUniforms_fp.glsl", R"(uniform sampler2D u_ColorMap;
uniform sampler3D u_ColorMap3D;
uniform samplerCube u_ColorMapCube;
uniform sampler2D u_DeluxeMap;
uniform float u_AlphaThreshold;
uniform int u_numLights;
uniform bool u_ShowTris;
uniform vec2 u_SpecularExponent;
uniform vec4 u_Color;
uniform vec4 u_ColorModulate;
#if __VERSION__ >= 130
uniform uint u_Frame;
#endif
#if defined(HAVE_ARB_uniform_buffer_object)
layout(std140) uniform u_Lights
{
	vec4 u_LightsColor;
};
#endif

IN(smooth) vec4 var_Probe;

DECLARE_OUTPUT(vec4)

void main()
{
	vec4 color = u_Color;
	if (u_AlphaThreshold == -12345.0)
	{
		color = var_Probe + texture2D(u_ColorMap, vec2(0.5)) + texture3D(u_ColorMap3D, vec3(0.5))
			+ textureCube(u_ColorMapCube, vec3(1.0)) + texture2D(u_DeluxeMap, vec2(0.5))
			+ vec4(float(u_numLights), u_SpecularExponent, u_ShowTris ? 1.0 : 0.0) + u_ColorModulate;
	}
#if __VERSION__ >= 130
	if (u_Frame == 12345u) color = vec4(0.0);
#endif
#if defined(HAVE_ARB_uniform_buffer_object)
	if (u_numLights == 1) color = u_LightsColor;
#endif
#if defined(USE_TCGEN_ENVIRONMENT)
	color.g = 1.0;
#endif
#if defined(USE_DEPTH_FADE)
	color.b = 1.0;
#endif
	outputColor = color;
}
)"},
    {"testMaterial_vp.glsl", R"(IN vec3 attr_Position;

uniform mat4 u_ModelViewMatrix;
uniform mat4 u_ModelViewMatrixTranspose;
uniform vec4 u_Frustum[6];
uniform float u_Time;

OUT(smooth) vec4 var_Probe;

void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time);

void main()
{
	vec4 pos = vec4(attr_Position, 1.0);
	vec3 normal = vec3(0.0, 0.0, 1.0);
	vec2 st = vec2(0.0);
	vec4 color = vec4(1.0);
	DeformVertex(pos, normal, st, color, u_Time);
	gl_Position = u_ModelViewMatrixTranspose * u_ModelViewMatrix * pos;
	var_Probe = u_Frustum[5];
#if defined(USE_MATERIAL_SYSTEM)
	in_baseInstance = baseInstance;
#endif
}
)"},
    {"testMaterial_fp.glsl", R"(uniform float u_AlphaThreshold;
uniform vec3 u_ViewOrigin; // global
uniform vec4 u_Color;
uniform bool u_ShowTris;
uniform vec2 u_SpecularExponent;
uniform sampler2D u_ColorMap;
uniform vec3 u_LightColor;
uniform uint u_Frame;
uniform int u_lightLayer;

IN(smooth) vec4 var_Probe;

DECLARE_OUTPUT(vec4)

void main()
{
#if defined(USE_MATERIAL_SYSTEM)
	sampler2D colorMap = sampler2D(u_ColorMap_initial);
#else
	#define colorMap u_ColorMap
#endif
	outputColor = u_Color + var_Probe + vec4(u_LightColor, u_AlphaThreshold)
		+ vec4(u_ViewOrigin, float(u_Frame)) + vec4(u_SpecularExponent, float(u_lightLayer), 0.0)
		+ (u_ShowTris ? vec4(1.0) : vec4(0.0)) + texture2D(colorMap, vec2(0.5));
}
)"},
    {"testSamplers_vp.glsl", kSimpleVertex},
    {"testSamplers_fp.glsl", R"(uniform sampler2D u_DiffuseMap;
uniform sampler2D u_NormalMap;
uniform sampler2D u_HeightMap;
uniform sampler2D u_MaterialMap;
uniform sampler2D u_GlowMap;
uniform samplerCube u_EnvironmentMap0;
uniform samplerCube u_EnvironmentMap1;
uniform sampler3D u_LightTiles;
#if defined(USE_GRID_LIGHTING)
uniform sampler3D u_LightGrid1;
uniform sampler3D u_LightGrid2;
#else
uniform sampler2D u_LightMap;
uniform sampler2D u_DeluxeMap;
#endif

DECLARE_OUTPUT(vec4)

void main()
{
	vec4 color = texture2D(u_DiffuseMap, vec2(0.5)) + texture2D(u_NormalMap, vec2(0.5))
		+ texture2D(u_HeightMap, vec2(0.5)) + texture2D(u_MaterialMap, vec2(0.5))
		+ texture2D(u_GlowMap, vec2(0.5)) + textureCube(u_EnvironmentMap0, vec3(1.0))
		+ textureCube(u_EnvironmentMap1, vec3(1.0)) + texture3D(u_LightTiles, vec3(0.5));
#if defined(USE_GRID_LIGHTING)
	color += texture3D(u_LightGrid1, vec3(0.5)) + texture3D(u_LightGrid2, vec3(0.5));
#else
	color += texture2D(u_LightMap, vec2(0.5)) + texture2D(u_DeluxeMap, vec2(0.5));
#endif
	outputColor = color;
}
)"},
    {"testFeatures_vp.glsl", kSimpleVertex},
    {"testFeatures_fp.glsl", R"(uniform vec4 u_Color;

DECLARE_OUTPUT(vec4)

#if !defined(TEST_FIXED)
#error the program's fixed define is missing
#endif

void main()
{
	outputColor = u_Color;
}
)"},
    {"testBrokenMain_vp.glsl", kSimpleVertex},
    {"testBrokenMain_fp.glsl", R"(uniform vec4 u_Color;

DECLARE_OUTPUT(vec4)

void main()
{
vec4 broken = undefinedMainThing;
	outputColor = u_Color + broken;
}
)"},
    {"testBrokenPiece_vp.glsl", kSimpleVertex},
    {"testBrokenPiece_fp.glsl", R"(uniform vec4 u_Color;

DECLARE_OUTPUT(vec4)

#insert testBadPiece

void main()
{
	outputColor = u_Color;
}
)"},
    {"testBadPiece.glsl", R"(// A piece that does not compile.
vec4 BadPiece()
{
return undefinedPieceThing;
}
)"},
    {"testBrokenLink_vp.glsl", kSimpleVertex},
    {"testBrokenLink_fp.glsl", R"(uniform vec4 u_Color;

IN(smooth) vec4 var_NeverWritten;

DECLARE_OUTPUT(vec4)

void main()
{
	outputColor = u_Color + var_NeverWritten;
}
)"},
    {"testBrokenAfter_vp.glsl", kSimpleVertex},
    {"testBrokenAfter_fp.glsl", R"(uniform vec4 u_Color;

DECLARE_OUTPUT(vec4)

#insert testPiece

void main()
{
vec4 broken = undefinedAfterThing;
	outputColor = u_Color + broken;
}
)"},
};

}  // namespace

// The table is filled during dynamic initialisation, so a global in another source file must not
// read it from its own initialiser.
const std::vector<std::pair<std::string, std::string>>& TestFamilyFiles() { return kFiles; }

ShaderDirectory::ShaderDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvex-glsl-XXXXXX").string();
  // mkdtemp writes the final name into the pattern. Without a directory no test of the family
  // could load its texts, so the process stops here.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  for (const auto& [name, text] : kFiles) Write(name, text);
  // The built-in deform text, so that loading it notes no difference.
  const std::string* deform = GLSL_FindBuiltInSource("deformVertexes_vp.glsl");
  // The lookup gives null for an unknown name. Stopping here makes a renamed built-in text show at
  // once, not as a failed build of the programs with a deform stage.
  if (deform == nullptr) std::abort();
  Write("deformVertexes_vp.glsl", *deform);
}

ShaderDirectory::~ShaderDirectory() {
  std::error_code ignored;
  // The overload with an error code doesn't report failures by throwing, and an exception leaving
  // a destructor would end the process.
  std::filesystem::remove_all(path_, ignored);
}

// Creates the file or replaces all of it. Binary mode keeps the line ends as given, and a failed
// open goes unnoticed.
void ShaderDirectory::Write(const std::string& name, const std::string& text) const {
  std::ofstream(path_ + "/" + name, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace GLSLTest
