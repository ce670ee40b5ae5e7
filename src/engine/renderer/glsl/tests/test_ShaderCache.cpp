// The program cache's files without a GL: the header as stored, the checks before a binary is
// handed to the driver, and the source checksum that ties a file to the texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderCache.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/tests/CacheFiles.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"
#include "engine/renderer/settings/LegacyCvars.h"

namespace {

std::string ValidFile(std::size_t binaryLength = 40) { return GLSLTest::CacheFile(binaryLength); }

// The binary in the result points into the file's own bytes, so the string passed in must outlive
// the result.
CachedBinary Check(const std::string& file) {
  return GLSL_CheckShaderCache(
      std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
      GLSLTest::CacheKey());
}

// Writes the low byte first whatever the host's byte order: 0x12345678 in word 1 puts 78 56 34 12
// into bytes 4 to 7.
void SetWord(std::string& file, std::size_t word, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[word * 4 + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
}

TEST(ShaderCacheFile, TheHeaderIsSixteenLittleEndianWords) {
  std::string file = ValidFile(3);
  ASSERT_EQ(file.size(), kShaderCacheHeaderSize + 3);
  // Words 0 to 2 hold the cache version 5, the source checksum and the value that stands for the
  // driver. The macro types 3, 4 and 13 follow from word 3 on.
  const unsigned char expected[] = {5, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xf0, 0xde, 0xbc, 0x9a,
                                    3, 0, 0, 0, 4,    0,    0,    0,    13,   0,    0,    0};
  EXPECT_EQ(std::memcmp(file.data(), expected, sizeof(expected)), 0);
  EXPECT_EQ(file.substr(24, 28), std::string(28, '\0')) << "unused macro words";
  // Words 13 to 15 are the macro count 3, the binary format 0x8d00 and the binary's length 3. The
  // size 12 is passed because a plain literal would end at its first zero byte.
  EXPECT_EQ(file.substr(52, 12), std::string("\3\0\0\0\0\x8d\0\0\3\0\0\0", 12));
  CachedBinary cached = Check(file);
  EXPECT_EQ(cached.verdict, ShaderCacheVerdict::USABLE);
  EXPECT_EQ(cached.format, 0x8d00u);
  ASSERT_EQ(cached.binary.size(), 3u);
  EXPECT_EQ(cached.binary.data(), reinterpret_cast<const std::uint8_t*>(file.data()) + 64);
}

TEST(ShaderCacheFile, EachMismatchHasItsVerdictInTheOrderThatDecidesTheReport) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    ShaderCacheVerdict verdict;
  };
  // Where a file mismatches in two ways, the verdict follows a fixed order: driver, then program,
  // then size. A file shorter than the 64-byte header is reported as such. The length 0xffffffff
  // must not wrap: added to 64 in 32 bits it would give 63.
  const Case cases[] = {
      {"nothing", [](std::string&) {}, ShaderCacheVerdict::USABLE},
      {"an empty binary", [](std::string& f) { f = ValidFile(0); }, ShaderCacheVerdict::USABLE},
      {"63 bytes", [](std::string& f) { f.resize(63); }, ShaderCacheVerdict::TOO_SHORT},
      {"nothing at all", [](std::string& f) { f.clear(); }, ShaderCacheVerdict::TOO_SHORT},
      {"cache version 4", [](std::string& f) { SetWord(f, 0, 4); },
       ShaderCacheVerdict::OTHER_DRIVER},
      {"another driver", [](std::string& f) { SetWord(f, 2, 1); },
       ShaderCacheVerdict::OTHER_DRIVER},
      {"another driver of a wrong size",
       [](std::string& f) {
         SetWord(f, 2, 1);
         f.pop_back();
       },
       ShaderCacheVerdict::OTHER_DRIVER},
      {"another text", [](std::string& f) { SetWord(f, 1, 7); }, ShaderCacheVerdict::OTHER_PROGRAM},
      {"a macro more", [](std::string& f) { SetWord(f, 13, 4); },
       ShaderCacheVerdict::OTHER_PROGRAM},
      {"reordered macros",
       [](std::string& f) {
         // The set of macros is the same; its order alone makes this another program.
         SetWord(f, 3, 4);
         SetWord(f, 4, 3);
       },
       ShaderCacheVerdict::OTHER_PROGRAM},
      {"a type past the count", [](std::string& f) { SetWord(f, 12, 1); },
       ShaderCacheVerdict::OTHER_PROGRAM},
      {"another text of a wrong size",
       [](std::string& f) {
         SetWord(f, 1, 7);
         f.pop_back();
       },
       ShaderCacheVerdict::OTHER_PROGRAM},
      {"one byte cut", [](std::string& f) { f.pop_back(); }, ShaderCacheVerdict::WRONG_SIZE},
      {"one byte more", [](std::string& f) { f += 'x'; }, ShaderCacheVerdict::WRONG_SIZE},
      {"a length past the end", [](std::string& f) { SetWord(f, 15, 0xffffffff); },
       ShaderCacheVerdict::WRONG_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = ValidFile();
    c.change(file);
    CachedBinary cached = Check(file);
    EXPECT_EQ(cached.verdict, c.verdict);
    // An unusable file yields no bytes. The reverse does not hold: a file with an empty binary is
    // usable, so callers must go by the verdict.
    if (cached.verdict != ShaderCacheVerdict::USABLE) {
      EXPECT_TRUE(cached.binary.empty());
    }
  }
}

TEST(ShaderCacheFile, ThePathNamesTheProgramAndThePermutation) {
  GLSLTest::GLShader_testNamed program("lightMapping");
  EXPECT_EQ(GLSL_ShaderCachePath(program, 5), "glsl/lightMapping/lightMapping_5.bin");
}

// Loads program texts from a directory that a test may rewrite, without a GL. The manager,
// shaderKind, the cvar and glConfigExt are global, so TearDown clears them for the tests that
// follow.
class SourceChecksum : public ::testing::Test {
 protected:
  void SetUp() override {
    R_RegisterLegacyCvars();
    glConfigExt = {};
    glConfigExt.shadingLanguageVersion = 460;
    glConfigExt.glCoreProfile = true;
    Cvar::SetValueForce("shaderpath", directory.Path());
    shaderKind = ShaderKind::EXTERNAL;
    // The headers are built from glConfigExt, so its fields must be filled in before.
    GLSL_BuildHeaders();
  }
  void TearDown() override {
    gl_shaderManager.DestroyShaders();
    Cvar::SetValueForce("shaderpath", "");
    shaderKind = ShaderKind::UNSET;
    glConfigExt = {};
  }
  // Makes a new program on each call, so that its own texts are loaded again.
  std::uint32_t Checksum() {
    GLSLTest::GLShader_testNamed program("testFeatures");
    gl_shaderManager.LoadShaderSources(program);
    return program.GetSourceChecksum();
  }
  GLSLTest::ShaderDirectory directory;
};

// Every undeformed permutation links the deform shader of the list without steps: its text is
// part of what a cache file stands for.
TEST_F(SourceChecksum, ChangesWithTheTextsTheHeadersAndTheDeformText) {
  std::uint32_t first = Checksum();
  EXPECT_EQ(Checksum(), first) << "the same texts, the same checksum";

  const std::string deform = *GLSL_FindBuiltInSource("deformVertexes_vp.glsl");
  directory.Write("deformVertexes_vp.glsl", deform + "// changed\n");
  // The manager holds the deform shaders, not the program, so it is emptied after the file changes
  // and the next load starts from the new text.
  gl_shaderManager.DestroyShaders();
  std::uint32_t deformChanged = Checksum();
  EXPECT_NE(deformChanged, first);
  directory.Write("deformVertexes_vp.glsl", deform);
  gl_shaderManager.DestroyShaders();
  // Restoring the text brings back the first value: the checksum depends on the content, not on
  // when the file was written.
  EXPECT_EQ(Checksum(), first);

  glConfigExt.shadingLanguageVersion = 450;
  GLSL_BuildHeaders();
  EXPECT_NE(Checksum(), first) << "the version line is a header";
  // With version and deform text back in their first state, the last check can differ only through
  // the fragment text.
  glConfigExt.shadingLanguageVersion = 460;
  GLSL_BuildHeaders();

  for (const auto& [name, text] : GLSLTest::TestFamilyFiles()) {
    if (name == "testFeatures_fp.glsl") directory.Write(name, text + "// changed\n");
  }
  EXPECT_NE(Checksum(), first);
}

}  // namespace
