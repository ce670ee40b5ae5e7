// Script packages for the shader tests: a zip package of scripts and images in the temporary home
// path of a filesystem test, loaded and indexed.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Tokenizer.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/shaders/scripts/ScriptIndex.h"
#include "engine/renderer/shaders/scripts/ShaderFiles.h"
#include "engine/renderer/shaders/tests/ShaderTestSupport.h"

namespace TestSupport {

class ShaderScriptTest : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FsTest::FilesystemTest::SetUp();
    StartShaderHunk();
  }
  void TearDown() override {
    R_ClearShaderScripts();
    FsTest::FilesystemTest::TearDown();
  }

  // Writes the members into one package, loads it and indexes its scripts.
  void LoadPackage(const std::vector<FsTest::ZipMember>& members) {
    FsTest::WriteZip(HomePak("shaders_1.cvk"), members);
    FS::RefreshPaks();
    std::error_code err;
    Load("shaders", err);
    ASSERT_FALSE(err) << err.message();
  }
  void IndexPackage(const std::vector<FsTest::ZipMember>& members) {
    LoadPackage(members);
    ScanAndLoadShaderFiles();
  }

  // The tokens of the definition's block, joined by blanks, or "(none)".
  static std::string Body(const char* name) {
    const char* cursor = R_FindShaderDefinition(name);
    if (cursor == nullptr) return "(none)";
    COM_ParseExt(&cursor, true);
    std::string body;
    int depth = 0;
    do {
      std::string token = COM_ParseExt(&cursor, true);
      if (cursor == nullptr) break;
      if (token == "{") ++depth;
      if (token == "}") --depth;
      if (!body.empty()) body += ' ';
      body += token;
    } while (depth > 0);
    return body;
  }
};

}  // namespace TestSupport
