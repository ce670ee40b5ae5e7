// A renderer started on the private X server over the fonts test package (DejaVu Sans and DejaVu
// Sans Mono, copied in by the build) and a package of the test's own files, in the temporary home
// path of a filesystem test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/System.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/fonts/Fonts.h"
#include "engine/renderer/gl/GLConfig.h"

namespace FontTest {

constexpr const char* kSans = "fonts/DejaVuSans.ttf";
constexpr const char* kMono = "fonts/DejaVuSansMono.ttf";

class FontRendererTest : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FsTest::FilesystemTest::SetUp();
    Log::Suppression().enabled = false;
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", "320");
    Cvar_Set("r_customheight", "240");
    Sys::ForgetDrops();
  }
  void TearDown() override {
    if (started_) re.Shutdown(true);
    Hunk_Clear();
    Cvar_Set("r_smp", "0");
    Log::Suppression().enabled = true;
    FsTest::FilesystemTest::TearDown();
  }

  // Loads the fonts package and, when there are members, a package of them; starts the renderer.
  void StartWith(const std::vector<FsTest::ZipMember>& members = {}) {
    std::filesystem::copy_file(CORVEX_FONT_PACKAGE, HomePak("fonttest_1.0.cvk"));
    if (!members.empty()) FsTest::WriteZip(HomePak("fontfiles_1.0.cvk"), members);
    FS::RefreshPaks();
    for (const char* name : {"fonttest", "fontfiles"}) {
      if (members.empty() && std::string(name) == "fontfiles") continue;
      std::error_code err;
      Load(name, err);
      ASSERT_FALSE(err) << err.message();
    }
    Restart();
  }
  void Restart() {
    started_ = re.BeginRegistration(&config_, &configExt_);
    ASSERT_TRUE(started_);
  }
  void Stop(bool destroyWindow) {
    re.Shutdown(destroyWindow);
    Hunk_Clear();
    started_ = false;
  }

  glyph_t Glyph(font_t* font, int codePoint) {
    glyph_t glyph;
    re.GlyphForCodePoint(font, codePoint, &glyph);
    return glyph;
  }

  const refexport_t& re = *GetRefAPI();
  GLConfig config_{};
  GLConfigExt configExt_{};
  bool started_ = false;
};

}  // namespace FontTest
