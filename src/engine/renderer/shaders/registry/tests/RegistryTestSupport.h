// A renderer started on the private X server over a package of shader scripts and PNG images in
// the temporary home path of a filesystem test, for the registry's GL tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/System.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"

namespace TestSupport {

// A PNG of width × height pixels of one colour.
inline std::string SolidPng(int width, int height, uint8_t red) {
  std::vector<uint8_t> rgb(std::size_t(width * height * 3), red);
  EncodedPNG png = EncodePNG(rgb.data(), width, height);
  return std::string(reinterpret_cast<const char*>(png.bytes.get()), png.size);
}

class ShaderRegistryTest : public FsTest::FilesystemTest,
                           public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FsTest::FilesystemTest::SetUp();
    Log::Suppression().enabled = false;
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", "320");
    Cvar_Set("r_customheight", "240");
    Cvar_Set("r_smp", GetParam() ? "1" : "0");
    Sys::ForgetDrops();
  }
  void TearDown() override {
    if (started_) GetRefAPI()->Shutdown(true);
    Hunk_Clear();
    Cvar_Set("r_smp", "0");
    Cvar_Reset("r_lazyShaders");
    Log::Suppression().enabled = true;
    FsTest::FilesystemTest::TearDown();
  }

  // Each program is built when first drawn with, not all at the end of registration, which for
  // a test that starts the renderer more than once takes most of the sanitizer builds' time.
  static void BuildProgramsOnUse() { Cvar_Set("r_lazyShaders", "2"); }

  // Loads a package of the members and starts the renderer over it.
  void StartWith(const std::vector<FsTest::ZipMember>& members) {
    FsTest::WriteZip(HomePak("shaders_1.cvk"), members);
    LoadAndStart("shaders");
  }

  // Loads a package the build wrote and starts the renderer over it.
  void StartWithPackage(const std::string& path, const std::string& name,
                        const std::string& version) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::ofstream(HomePak(name + "_" + version + ".cvk"), std::ios::binary) << in.rdbuf();
    LoadAndStart(name);
  }

  // Loads the package of that name from the home path and starts the renderer over it.
  void LoadAndStart(const std::string& name) {
    FS::RefreshPaks();
    std::error_code err;
    Load(name, err);
    ASSERT_FALSE(err) << err.message();
    started_ = GetRefAPI()->BeginRegistration(&config_, &configExt_);
    ASSERT_TRUE(started_);
  }

  GLConfig config_{};
  GLConfigExt configExt_{};
  bool started_ = false;
};

inline std::string ThreadName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "RenderThread" : "MainThread";
}

}  // namespace TestSupport
