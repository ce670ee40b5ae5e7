// Compile failures of real broken shaders: the driver's log and the listing's markers, on the
// current GLSL version and on the old ones of a compatibility context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/glsl/tests/ShaderGLFixture.h"

namespace GLSLTest {
namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The code text is compared with everything after the listing's "N: ", so it has to match the
// shader's source line to the character, indentation included.
struct Broken {
  const char* program;
  const char* code;        // the line the error is in
  const char* identifier;  // where in it the driver points
  // True when the line stands in an inserted piece, whose lines are numbered from 10000 up.
  bool inPiece;
};
constexpr Broken kBroken[] = {
    {"testBrokenMain", "vec4 broken = undefinedMainThing;", "undefinedMainThing", false},
    {"testBrokenPiece", "return undefinedPieceThing;", "undefinedPieceThing", true},
    {"testBrokenAfter", "vec4 broken = undefinedAfterThing;", "undefinedAfterThing", false},
};

// The rest after the last line feed is kept as well: "a\nb\n" gives "a", "b" and an empty string,
// and an empty text gives one empty string.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Compiles the broken program and checks that its listing marks the broken line, under the
// identifier, with the driver's message after the marker.
void CheckReport(TestSupport::CaptureTarget& capture, const Broken& broken) {
  SCOPED_TRACE(broken.program);
  capture.Clear();
  // The manager takes ownership of the shader through the unique_ptr; the pointer kept here is
  // only borrowed.
  auto* program = static_cast<GLShader_testNamed*>(
      gl_shaderManager.AddShader(std::make_unique<GLShader_testNamed>(broken.program)));
  try {
    // Binding permutation 0 is what compiles it, so the exception is expected from here and not
    // from AddShader.
    program->BindProgram(0);
    ADD_FAILURE() << "a broken shader compiled";
  } catch (const ShaderException& error) {
    EXPECT_EQ(error.what(), std::string("Couldn't compile fragment shader: ") + broken.program);
  }
  std::string listing;
  // One captured entry holds the heading and the whole listing, so the listing starts after the
  // heading's line feed. If several entries match, the last one counts.
  for (const std::string& line : capture.Lines()) {
    std::size_t at = line.find(std::string("Source for shader program ") + broken.program + ":\n");
    if (at != std::string::npos) listing = line.substr(line.find('\n', at) + 1);
  }
  // This leaves only CheckReport; the caller's loop goes on with the next broken program.
  ASSERT_FALSE(listing.empty());
  EXPECT_TRUE(capture.Contains("Compile log:\n0:"));
  std::vector<std::string> lines = Lines(listing);
  bool found = false;
  // The bound leaves room for the two lines that have to follow a marked one, the marker and the
  // message.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    // The number holds no ": " itself, so the first one found ends it, even if the code has
    // another.
    std::size_t colon = lines[i].find(": ");
    if (colon == std::string::npos || lines[i].substr(colon + 2) != broken.code) continue;
    found = true;
    std::string number = lines[i].substr(0, colon);
    while (!number.empty() && number.front() == ' ') number.erase(0, 1);
    if (broken.inPiece) {
      EXPECT_EQ(number.size(), 5u) << "10000-based and unpadded";
    }
    const std::string& marker = lines[i + 1];
    std::size_t caret = marker.find('^');
    // In "vec4 broken = undefinedMainThing;" the identifier starts at offset 14, so its caret is
    // expected at 6 + 14 = 20.
    EXPECT_EQ(caret, 6 + std::string(broken.code).find(broken.identifier)) << marker;
    // Nothing but dashes may stand before the caret. A line underlined as a whole, as happens
    // without a column, would have its first caret at 0.
    EXPECT_EQ(marker.find_first_not_of('-'), caret) << marker;
    // The message has to name the same number as the listing, which ties the listing's own count
    // to the driver's. The parenthesis shows that a column follows.
    EXPECT_TRUE(lines[i + 2].starts_with("0:" + number + "(")) << lines[i + 2];
  }
  EXPECT_TRUE(found) << listing;
}

TEST_F(ShaderGL, BrokenShadersAreListedWithAMarkerUnderTheError) {
  ASSERT_TRUE(Start());
  for (const Broken& broken : kBroken) CheckReport(capture, broken);
}

TEST_F(ShaderGL, ALinkFailureLeavesNoProgramThatPassesForBuilt) {
  ASSERT_TRUE(Start());
  auto* program = Add<GLShader_testNamed>("testBrokenLink");
  // The second attempt has to fail just like the first. If the failed link left something behind
  // that looked built, this bind would pass without an exception.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    capture.Clear();
    try {
      program->BindProgram(0);
      ADD_FAILURE() << "a program linked without its fragment input";
    } catch (const ShaderException& error) {
      EXPECT_STREQ(error.what(), "Shaders failed to link!");
    }
    EXPECT_TRUE(capture.Contains("Link log:"));
    EXPECT_TRUE(capture.Contains("var_NeverWritten"));
    // The permutation's entry exists even after the failure; only its program is 0.
    ASSERT_NE(program->GetPermutations()[0], nullptr);
    EXPECT_EQ(program->GetPermutations()[0]->program, 0u);
  }
}

TEST_F(ShaderGL, ABrokenDeformTextIsReportedAsDeformVertexes) {
  directory.Write("deformVertexes_vp.glsl", "void DeformVertex() { undefinedDeformThing; }\n");
  ASSERT_TRUE(Start());
  capture.Clear();
  try {
    // The deform text is compiled even when there are no stages, so a null pointer and a count of
    // 0 are enough to meet the error.
    GLSL_BuildDeformSteps(nullptr, 0);
    FAIL() << "a broken deform text compiled";
  } catch (const ShaderException& error) {
    EXPECT_STREQ(error.what(), "Couldn't compile vertex shader: deformVertexes");
  }
  EXPECT_TRUE(capture.Contains("Source for shader program deformVertexes:\n"));
  // The text follows "#line 0", which from GLSL 3.30 numbers the next line 0.
  EXPECT_TRUE(capture.Contains("   0: void DeformVertex() { undefinedDeformThing; }\n"));
  // A shader that failed to compile must not stay in the list, where a later request could find
  // it.
  EXPECT_TRUE(gl_shaderManager.GetDeformShaders().empty());
}

TEST_F(ShaderGL, OldGLSLVersionsCompileInACompatibilityContext) {
  Cvar_Set("r_glMajorVersion", "3");
  Cvar_Set("r_glMinorVersion", "3");
  Cvar_Set("r_glProfile", "compat");
  // The result is kept instead of asserted at once, so the three cvars are reset even when the
  // start fails and later tests do not inherit them.
  bool started = Start();
  for (const char* name : {"r_glMajorVersion", "r_glMinorVersion", "r_glProfile"}) {
    Cvar_Reset(name);
  }
  ASSERT_TRUE(started);
  if (OnZink()) GTEST_SKIP() << "the old versions are tested on llvmpipe";
  ASSERT_FALSE(glConfigExt.glCoreProfile);
  for (int version : {120, 130, 140, 450}) {
    SCOPED_TRACE(version);
    // The order matters: the shaders of the previous round go first, then the version and the
    // flags change, then the headers are rebuilt from them, and only then is a program added and
    // built.
    GLSL_DestroyShaders();
    glConfigExt.shadingLanguageVersion = version;
    if (version < 450) {
      // What a driver of such a version reports.
      glConfigExt.uniformBufferObjectAvailable = false;
      glConfigExt.textureIntegerAvailable = false;
      glConfigExt.computeShaderAvailable = false;
      glConfigExt.gpuShader5Available = false;
      glConfigExt.textureGatherAvailable = false;
      glConfigExt.SSBOAvailable = false;
      glConfigExt.shaderDrawParametersAvailable = false;
    }
    GLSL_BuildHeaders();
    // Profile words came with GLSL 1.50, so 130 gives "#version 130 " with a trailing space and
    // 450 gives "#version 450 compatibility".
    EXPECT_TRUE(gl_shaderManager.Header(GLHeaderKind::VERSION_DECLARATION)
                    .text.starts_with("#version " + std::to_string(version) +
                                      (version < 150 ? " \n" : " compatibility\n")));
    auto* program = Add<GLShader_testUniforms>();
    // Clearing here makes the count of built shaders, and the absence of compile errors, speak for
    // this version alone.
    capture.Clear();
    gl_shaderManager.BuildAll();
    EXPECT_TRUE(capture.Contains("built 6 glsl shaders in "));
    EXPECT_FALSE(capture.Contains("Couldn't compile"));
    program->BindProgram(0);
    program->u_ModelMatrix::SetValue(false, kIdentity);
    program->u_Color::SetValue(1, 0, 0, 1);
    // With the identity matrix the quad from -1 to 1 covers the whole view, so the pixel read back
    // has to be the red that was set.
    EXPECT_EQ(DrawQuad(-1, -1, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
    for (const Broken& broken : kBroken) CheckReport(capture, broken);
  }
}

}  // namespace
}  // namespace GLSLTest
