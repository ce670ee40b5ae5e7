// The image registry's GL tests: a renderer on the private X server with a temporary home path
// whose packages the tests write, and the texture state read back from the GL.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageParams.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace ImageGL {

using Settings = std::vector<std::pair<std::string, std::string>>;

inline imageParams_t Params(uint32_t flags, FilterType filter = FilterType::DEFAULT,
                            WrapType wrap = WrapType::REPEAT) {
  imageParams_t params;
  params.flags = flags;
  params.filter = filter;
  params.wrapS = params.wrapT = wrap;
  return params;
}

class ImageGLTest : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    std::filesystem::create_directories(lib_ / "pkg");
    FS::Initialize(home_.Path(), lib_.Path(), {lib_ / "pkg", home_ / "pkg"});
  }
  void TearDown() override {
    RendererTest::TearDown();
    FS::PakPath::UnloadAll();
    ResetSettings();
  }

  void ResetSettings() {
    for (const auto& setting : settings_) Cvar_Reset(setting.first.c_str());
    settings_.clear();
  }

  // Starts the renderer with these settings (reset after the test).
  void StartWith(const Settings& settings = {}) {
    for (const auto& [name, value] : settings) {
      Cvar::SetValue(name, value);
      settings_.push_back({name, value});
    }
    ASSERT_TRUE(Start());
  }
  void Restart(const Settings& settings = {}) {
    Stop(true);
    StartWith(settings);
  }

  // Writes a package of members and loads it after those loaded before.
  void Pack(const std::string& name, const std::vector<FsTest::ZipMember>& members) {
    FsTest::WriteZip(home_ / ("pkg/" + name + "_1.cvk"), members);
    FS::RefreshPaks();
    const FS::PakInfo* pak = FS::FindPak(name);
    ASSERT_NE(pak, nullptr) << name;
    std::error_code err;
    FS::PakPath::LoadPak(*pak, std::nullopt, "", true, err);
    ASSERT_FALSE(err) << err.message();
  }

  bool Warned(const std::string& text) { return capture.Contains("Warn: " + text); }
  int CountLogged(const std::string& text) { return capture.CountContaining(text); }

  // Level parameters of the image's texture (the +X face of a cube map).
  static GLint LevelInt(image_t* image, int level, GLenum name) {
    GL_BindToChange(image);
    const GLenum target = image->glTarget == GL_TEXTURE_CUBE_MAP
                              ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X)
                              : image->glTarget;
    GLint value = 0;
    glGetTexLevelParameteriv(target, level, name, &value);
    return value;
  }
  static GLint TexInt(image_t* image, GLenum name) {
    GL_BindToChange(image);
    GLint value = 0;
    glGetTexParameteriv(image->glTarget, name, &value);
    return value;
  }
  // RGBA bytes of a level (of one face of a cube map).
  static std::vector<std::uint8_t> Texels(image_t* image, int level = 0, int face = 0) {
    GL_BindToChange(image);
    const GLenum target = image->glTarget == GL_TEXTURE_CUBE_MAP
                              ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face)
                              : image->glTarget;
    GLint width = 0, height = 0, depth = 0;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_DEPTH, &depth);
    std::vector<std::uint8_t> texels(std::size_t(width) * std::size_t(height) *
                                     std::size_t(std::max(depth, 1)) * 4);
    glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }

  FsTest::TempDir home_;
  FsTest::TempDir lib_;

 private:
  Settings settings_;
};

// An RGBA picture of one colour.
inline std::vector<std::uint8_t> Solid(int width, int height, std::uint8_t r, std::uint8_t g,
                                       std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
  return pixels;
}

// A chain of block levels from width × height down to 1 × 1 (or levels of them), each level's
// bytes counting from its own start.
struct BlockChain {
  std::vector<std::vector<std::uint8_t>> levels;
  std::vector<const std::uint8_t*> pointers;
};
inline BlockChain Blocks(int width, int height, int blockBytes, int levels) {
  BlockChain chain;
  for (int level = 0; level < levels; ++level) {
    const int w = std::max(1, width >> level), h = std::max(1, height >> level);
    std::vector<std::uint8_t> data(std::size_t((w + 3) / 4) * std::size_t((h + 3) / 4) *
                                   std::size_t(blockBytes));
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = std::uint8_t(i * 7 + std::size_t(level));
    chain.levels.push_back(std::move(data));
  }
  for (const auto& level : chain.levels) chain.pointers.push_back(level.data());
  return chain;
}

}  // namespace ImageGL
