/*
 * Runs the script path end to end: each test packs small scripts into a package and scans it, and
 * the checks then read definition blocks from the index, parsed values from the table list and
 * warnings from the captured log. The fixture empties the hunk before a test and clears the index
 * after it, so no definitions carry over. A body of "(none)" means the name was not found, which
 * is how the tests show that a file or block was left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/scripts/tests/ScriptTestSupport.h"

namespace {

using FsTest::ZipMember;

class ScriptIndex : public TestSupport::ShaderScriptTest {};

TEST_F(ScriptIndex, LaterFilesWinAndInsideAFileTheFirstDefinitionWins) {
  // Listed out of byte order: the index reads the files in byte order of their names.
  IndexPackage({
      {"scripts/b.shader", "shared { from_b }\ntextures\\slashed { slashed }\n"},
      {"scripts/a.SHADER", "shared { from_a }\ndup { first }\ndup { second }\nglued{ map x }\n"},
      {"scripts/readme.txt", "notes { no }"},
      {"scripts/sub/deeper.shader", "deeper { no }"},
  });
  struct Case {
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {"shared", "{ from_b }"},
      {"SHARED", "{ from_b }"},
      {"dup", "{ first }"},
      {"glued", "{ map x }"},
      {"textures/slashed", "{ slashed }"},
      {"notes", "(none)"},
      {"deeper", "(none)"},
      {"missing", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Body(c.name), c.body);
  }
  EXPECT_TRUE(capture_.Contains("----- ScanAndLoadShaderFiles -----"));
  EXPECT_TRUE(capture_.Contains("loading 'scripts/a.SHADER' shader file"));
  EXPECT_FALSE(capture_.Contains("readme"));
  // Overridden definitions keep their positions: shared twice, dup twice, glued and
  // textures/slashed make 6.
  EXPECT_EQ(R_ShaderDefinitionPositions().size(), 6u);
}

TEST_F(ScriptIndex, AFileOfBadSyntaxIsDroppedWhole) {
  // Each text starts with a valid definition to show that it is dropped along with the rest. The
  // faults are "map" where a brace is due, a block still at depth 2 when the text ends, and "1" in
  // place of the table's brace.
  const char* const bad[] = {
      "good { }\nnobrace map x\n",
      "good { }\nopen { {\n",
      "good { }\ntable broken 1 2 }\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Without this, the warning of an earlier round would satisfy the check below.
    capture_.Clear();
    IndexPackage({{"scripts/bad.shader", text}, {"scripts/fine.shader", "fine { }\n"}});
    EXPECT_TRUE(capture_.Contains("Bad shader file scripts/bad.shader has incorrect syntax."));
    EXPECT_EQ(Body("good"), "(none)");
    EXPECT_EQ(Body("fine"), "{ }");
    // The next round writes its package under the same file name, so this one is unloaded first.
    FS::PakPath::UnloadAll();
  }
  // A "table" with no name ends the check: the file is kept.
  capture_.Clear();
  IndexPackage({{"scripts/end.shader", "kept { }\ntable"}});
  EXPECT_FALSE(capture_.Contains("incorrect syntax"));
  EXPECT_EQ(Body("kept"), "{ }");
}

TEST_F(ScriptIndex, CommentsAreStrippedFileByFile) {
  // The syntax check reads a.shader before its comments are stripped, when the braces of "first"
  // still balance, so the file is kept.
  IndexPackage({
      {"scripts/a.shader",
       "// hidden { }\n/* also { } hidden */ first { map \"a//b\" }\nsecond { }\n/* open"},
      {"scripts/b.shader", "after { }\nlast { x /* y */ }\n"},
  });
  EXPECT_EQ(Body("hidden"), "(none)");
  EXPECT_EQ(Body("also"), "(none)");
  // The marker inside the quotes is a comment too: the quote and the block stay open to the end
  // of the file.
  EXPECT_NE(R_FindShaderDefinition("first"), nullptr);
  EXPECT_EQ(Body("second"), "(none)");
  // The unterminated comment at the end of a.shader no longer swallows b.shader.
  EXPECT_EQ(Body("after"), "{ }");
  EXPECT_EQ(Body("last"), "{ x }");
}

TEST_F(ScriptIndex, ABlockNeverReachesIntoTheNextFile) {
  // The check reads "x{" as one word, the index as "x" and "{": this file's block stays open.
  IndexPackage({
      {"scripts/a.shader", "open { x{ }\nswallowed { }\n"},
      {"scripts/b.shader", "next { }\n"},
      {"scripts/c.shader", std::string("cut { }\0hidden { }\n", 19)},
  });
  EXPECT_NE(R_FindShaderDefinition("open"), nullptr);
  // After "x{ }" the index is still at depth 1, so this definition is read as part of the block of
  // "open".
  EXPECT_EQ(Body("swallowed"), "(none)");
  EXPECT_EQ(Body("next"), "{ }");
  // The explicit length of 19 carries the text past its embedded NUL: 7 characters, the NUL, then
  // 11 more. Everything behind the NUL is ignored.
  EXPECT_EQ(Body("cut"), "{ }");
  EXPECT_EQ(Body("hidden"), "(none)");
}

TEST_F(ScriptIndex, AnUnreadableFileIsSkipped) {
  IndexPackage(
      {FsTest::Link("scripts/broken.shader", "scripts/nowhere"), {"scripts/ok.shader", "ok { }"}});
  // The link's target is not in the package: the name is listed, but reading it reports an error.
  EXPECT_TRUE(capture_.Contains("Couldn't load shader file scripts/broken.shader"));
  EXPECT_EQ(Body("ok"), "{ }");
}

TEST_F(ScriptIndex, TablesAreStoredOnceWithTheirOptions) {
  std::string longTable = "table long {";
  for (int i = 0; i < 1030; ++i) longTable += " " + std::to_string(i);
  longTable += " }\nafterLong { }\n";
  IndexPackage({
      {"scripts/a.shader",
       "table snapped { snap { 0, 1, 2 } }\n"
       "table clamped { clamp { -1.5 2e1 } }\n"
       "table empty { }\n"
       "table snapped { { 9 } }\n"
       "shaderAfter { }\n" +
           longTable},
  });
  const shaderTable_t* snapped = R_FindShaderTable("SNAPPED");
  ASSERT_NE(snapped, nullptr);
  EXPECT_TRUE(snapped->snap);
  EXPECT_FALSE(snapped->clamp);
  ASSERT_EQ(snapped->valueCount, 3);
  EXPECT_EQ(snapped->values[2], 2.0f);
  const shaderTable_t* clamped = R_FindShaderTable("clamped");
  ASSERT_NE(clamped, nullptr);
  EXPECT_TRUE(clamped->clamp);
  ASSERT_EQ(clamped->valueCount, 2);
  EXPECT_EQ(clamped->values[0], -1.5f);
  // Exponents are understood: 2e1 is 2 * 10.
  EXPECT_EQ(clamped->values[1], 20.0f);
  const shaderTable_t* empty = R_FindShaderTable("empty");
  ASSERT_NE(empty, nullptr);
  // A table without values is still stored, holding a single zero.
  ASSERT_EQ(empty->valueCount, 1);
  EXPECT_EQ(empty->values[0], 0.0f);
  EXPECT_TRUE(capture_.Contains("Empty shader table"));
  EXPECT_TRUE(capture_.Contains("...generating 'snapped'"));
  const shaderTable_t* cut = R_FindShaderTable("long");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->valueCount, kMaxTableValues);
  EXPECT_TRUE(capture_.Contains("FUNCTABLE_SIZE hit"));
  // Five table blocks but four names: the second "snapped" is not stored, and its 9 leaves the
  // first one's values alone.
  EXPECT_EQ(R_ShaderTableCount(), 4);
  for (int i = 0; i < R_ShaderTableCount(); ++i) EXPECT_EQ(R_ShaderTableAt(i)->index, i);
  // Tables are not shaders; the index resumes after a table's whole block.
  EXPECT_EQ(Body("snapped"), "(none)");
  EXPECT_EQ(Body("shaderAfter"), "{ }");
  EXPECT_EQ(Body("afterLong"), "{ }");
  // The numbers beyond the value limit must be skipped with their block, not taken for shader
  // names.
  EXPECT_EQ(Body("1029"), "(none)");
}

TEST_F(ScriptIndex, AtMost1024Tables) {
  std::string text;
  // The inclusive bound writes one table more than fits, so the last name, t1024, is the one
  // refused.
  for (int i = 0; i <= kMaxShaderTables; ++i) text += "table t" + std::to_string(i) + " { 1 }\n";
  IndexPackage({{"scripts/tables.shader", text + "last { }\n"}});
  EXPECT_EQ(R_ShaderTableCount(), kMaxShaderTables);
  EXPECT_NE(R_FindShaderTable("t1023"), nullptr);
  EXPECT_EQ(R_FindShaderTable("t1024"), nullptr);
  EXPECT_EQ(capture_.CountContaining("GeneratePermanentShaderTable - MAX_SHADER_TABLES hit"), 1);
  // A refused table's block is still skipped, so the definition behind it is found.
  EXPECT_EQ(Body("last"), "{ }");
}

}  // namespace
