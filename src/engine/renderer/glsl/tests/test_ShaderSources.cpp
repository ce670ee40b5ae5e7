// Where GLSL texts come from, and the #insert preprocessing of a program's text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"

namespace {

// Binary mode keeps line endings as they are stored, which a byte-for-byte comparison needs. A
// file that cannot be opened yields an empty string, and the comparison then fails.
std::string ReadSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the loader at a directory of test files. shaderKind, shaderpath and the log suppression
// are global, so TearDown sets all three back; suppression must be off for the capture to see the
// loader's messages.
class ShaderSources : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Suppression().enabled = false;
    Cvar::SetValueForce("shaderpath", directory.Path());
    shaderKind = ShaderKind::EXTERNAL;
  }
  void TearDown() override {
    Cvar::SetValueForce("shaderpath", "");
    shaderKind = ShaderKind::UNSET;
    Log::Suppression().enabled = true;
  }
  GLSLTest::ShaderDirectory directory;
  TestSupport::CaptureTarget capture;
};

TEST_F(ShaderSources, TheBuiltInTableHoldsEachFileAsItIsStored) {
  const std::string* deform = GLSL_FindBuiltInSource("deformVertexes_vp.glsl");
  ASSERT_NE(deform, nullptr);
  EXPECT_EQ(*deform, ReadSourceFile(std::string(CORVEX_SOURCE_DIR) +
                                    "/src/engine/renderer/glsl/shaders/deformVertexes_vp.glsl"));
  EXPECT_EQ(GLSL_FindBuiltInSource("nonexistent_vp.glsl"), nullptr);

  // With this kind only the table counts: testPiece.glsl can be loaded from the directory, yet it
  // is not found here.
  shaderKind = ShaderKind::BUILT_IN;
  EXPECT_EQ(GLShaderManager::GetShaderText("deformVertexes_vp.glsl"), *deform);
  try {
    GLShaderManager::GetShaderText("testPiece.glsl");
    FAIL() << "a file of shaderpath is no built-in text";
  } catch (const ShaderException& error) {
    EXPECT_STREQ(error.what(), "No shader found for shader: testPiece.glsl");
  }
  shaderKind = ShaderKind::UNSET;
  // The inner handler checks the message and throws on, so that EXPECT_THROW still sees the
  // exception's type.
  EXPECT_THROW(
      {
        try {
          GLShaderManager::GetShaderText("deformVertexes_vp.glsl");
        } catch (const ShaderException& error) {
          EXPECT_STREQ(error.what(), "Internal error. ShaderKind not set.");
          throw;
        }
      },
      ShaderException);
}

TEST_F(ShaderSources, LineEndingsLoseOnlyTheCarriageReturnsOfPairs) {
  // A CR goes only if an LF follows it directly. In the third case the first CR is followed by
  // another CR and stays, while the second goes with its LF. The result holds a new CR LF pair, so
  // a second pass would change the text again.
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},
      {"\r\r\n\n", "\r\n\n"},
      {"end\r", "end\r"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    GLSL_NormaliseLineEndings(text);
    EXPECT_EQ(text, c.out);
  }
}

TEST_F(ShaderSources, ExternalFilesAreReadNormalisedAndComparedWithTheBuiltInText) {
  const std::string& builtIn = *GLSL_FindBuiltInSource("deformVertexes_vp.glsl");
  std::string crlf;
  // Each LF becomes CR LF. Loading must undo this before it compares the text with the built-in
  // one, or the first case would report a difference.
  for (char c : builtIn) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string path = directory.Path() + "/deformVertexes_vp.glsl";
  const struct {
    const char* what;
    std::string text;
    const char* thrown;  // null: the text loads
    bool differs;
  } cases[] = {
      {"CR LF endings", crlf, nullptr, false},
      {"other content", builtIn + "// more\n", nullptr, true},
      {"empty", "", "Shader from file is empty: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    directory.Write("deformVertexes_vp.glsl", c.text);
    capture.Clear();
    if (c.thrown == nullptr) {
      std::string text = GLShaderManager::GetShaderText("deformVertexes_vp.glsl");
      EXPECT_EQ(text.find('\r'), std::string::npos);
    } else {
      try {
        GLShaderManager::GetShaderText("deformVertexes_vp.glsl");
        ADD_FAILURE() << "no exception";
      } catch (const ShaderException& error) {
        EXPECT_EQ(error.what(), c.thrown + path);
      }
    }
    // Both messages are checked for the empty file as well: it is logged as loading and as
    // differing before the exception is thrown.
    EXPECT_TRUE(capture.Contains("Loading shader '" + path + "'"));
    EXPECT_EQ(capture.Contains("Note shader file differs from built-in shader: " + path),
              c.differs);
  }

  try {
    GLShaderManager::GetShaderText("missing_fp.glsl");
    FAIL() << "a missing file loads";
  } catch (const ShaderException& error) {
    // Only the start of the message is compared; what follows the last colon is left open.
    EXPECT_TRUE(
        std::string(error.what())
            .starts_with("Cannot load shader from file " + directory.Path() + "/missing_fp.glsl: "))
        << error.what();
  }
  // A file with no built-in text differs from the empty text.
  capture.Clear();
  EXPECT_NE(GLShaderManager::GetShaderText("testPiece.glsl").find("TestPieceScale"),
            std::string::npos);
  EXPECT_TRUE(capture.Contains("Note shader file differs from built-in shader: "));
  // Without a directory the path is empty.
  Cvar::SetValueForce("shaderpath", "");
  EXPECT_THROW(GLShaderManager::GetShaderText("testPiece.glsl"), ShaderException);
  EXPECT_TRUE(capture.Contains("Loading shader ''"));
}

TEST_F(ShaderSources, InsertsAreExpandedBetweenLineDirectives) {
  directory.Write("two.glsl", "second piece\n");
  // This directive must come out unexpanded, as a piece is copied without a scan of its own.
  directory.Write("nested.glsl", "#insert testPiece\n");
  directory.Write("noNewline.glsl", "last line without LF");
  // Read through the loader, so that the expected text has the same normalised line endings as the
  // inserted one.
  const std::string piece = GLShaderManager::GetShaderText("testPiece.glsl");
  const struct {
    const char* what;
    std::string text;
    std::string expanded;
  } cases[] = {
      {"plain lines gain a final LF", "a\nb", "a\nb\n"},
      {"blanks and tabs before the directive", "first\n \t#insert testPiece\nafter\n",
       "first\n#line 10000 // testPiece.glsl\n" + piece + "#line 22\nafter\n"},
      {"a directive after other text is copied", "// #insert testPiece\n",
       "// #insert testPiece\n"},
      {"the second insert numbers from 20000", "#insert testPiece\nmiddle\n#insert two\nend\n",
       "#line 10000 // testPiece.glsl\n" + piece + "#line 21\nmiddle\n#line 20000 // two.glsl\n" +
           "second piece\n#line 23\nend\n"},
      {"an inserted piece is not scanned", "#insert nested\n",
       "#line 10000 // nested.glsl\n#insert testPiece\n#line 21\n"},
      {"a piece without a final LF gets one", "#insert noNewline\n",
       "#line 10000 // noNewline.glsl\nlast line without LF\n#line 21\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GLShaderManager::ProcessInserts("test_vp.glsl", c.text, 20), c.expanded);
  }
}

TEST_F(ShaderSources, AnInsertWithoutAPlainFileNameNamesTheFile) {
  // One blank separates the directive from the name, so with two blanks the name is a single
  // blank. A name with a slash or a leading dot is refused for its form, whether or not such a
  // file exists.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"#insert\n", "#insert without a file name in test_fp.glsl"},
      {"  #insert", "#insert without a file name in test_fp.glsl"},
      {"#insert ../../etc/passwd\n",
       "Invalid #insert file name '../../etc/passwd' in test_fp.glsl"},
      {"#insert sub/piece\n", "Invalid #insert file name 'sub/piece' in test_fp.glsl"},
      {"#insert .hidden\n", "Invalid #insert file name '.hidden' in test_fp.glsl"},
      {"#insert  \n", "Invalid #insert file name ' ' in test_fp.glsl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      GLShaderManager::ProcessInserts("test_fp.glsl", c.text, 0);
      ADD_FAILURE() << "no exception";
    } catch (const ShaderException& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  try {
    // This name is well formed, so it passes the name check and the error comes from loading the
    // file.
    GLShaderManager::ProcessInserts("test_fp.glsl", "#insert absentPiece\n", 0);
    FAIL() << "a missing piece is inserted";
  } catch (const ShaderException& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Cannot load shader from file "));
  }
}

}  // namespace
