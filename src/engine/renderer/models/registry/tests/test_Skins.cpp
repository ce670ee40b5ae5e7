// Skins registered from a temporary home path's packages on a started renderer: names, the pairs
// their files hold, the shader an MD3 surface gets under one and "listSkins".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/models/registry/SkinRegistry.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Three kinds of line: a surface whose name has a capital, a tag without a shader, and an md3_
// line that names a model. Read as a skin it gives one surface and one model, which the first test
// counts.
const char* const kHeadSkin = "h_Head,models/a/head\ntag_head,\nmd3_head,models/a/head.md3\n";

// Encodes a 4 x 4 RGB image with 200 in each channel. The string takes an explicit size because
// PNG data contains zero bytes, and it copies the bytes before the encoder's buffer goes out of
// scope.
std::string GreyPng() {
  const std::vector<uint8_t> rgb(4 * 4 * 3, 200);
  const EncodedPNG png = EncodePNG(rgb.data(), 4, 4);
  return {reinterpret_cast<const char*>(png.bytes.get()), png.size};
}

class Skins : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    StartWith();
  }
};

TEST_F(Skins, NamesAreFoundInAnyCaseAndFilesReadOnce) {
  // The third name is 58 + 5 = 63 characters, the longest that still registers; the 64 characters
  // tried further down are refused.
  Pack("skins", {{"models/a/head.skin", kHeadSkin},
                 {"models/a/tags.skin", "tag_head,\ntag_weapon,\n"},
                 {std::string(58, 's') + ".skin", "body models/a/body"}});
  const int head = RE_RegisterSkin("models/a/head.skin");
  // Handle 0 is the default skin, so the first registered skin gets 1.
  ASSERT_EQ(head, 1);
  EXPECT_EQ(RE_RegisterSkin("MODELS/A/HEAD.SKIN"), head);
  const skin_t* skin = R_GetSkinByHandle(head);
  ASSERT_EQ(skin->numSurfaces, 1);
  // Surface names are stored in lower case: the file says h_Head.
  EXPECT_STREQ(skin->surfaces[0]->name, "h_head");
  EXPECT_STREQ(skin->surfaces[0]->shader->name, "models/a/head");
  ASSERT_EQ(skin->numModels, 1);
  EXPECT_STREQ(skin->models[0]->type, "md3_head");
  EXPECT_STREQ(skin->models[0]->model, "models/a/head.md3");
  EXPECT_EQ(skin->models[0]->hash, R_SkinModelTypeHash("md3_head"));

  // Only tags: registered, yet 0 every time.
  EXPECT_EQ(RE_RegisterSkin("models/a/tags.skin"), 0);
  EXPECT_EQ(RE_RegisterSkin("models/a/tags.skin"), 0);
  // The skin without surfaces has used up handle 2 although its caller got 0. The unreadable file
  // uses up none, which is why the long name gets 3.
  EXPECT_STREQ(R_GetSkinByHandle(2)->name, "models/a/tags.skin");
  // Unreadable: nothing registered.
  EXPECT_EQ(RE_RegisterSkin("models/a/none.skin"), 0);
  EXPECT_EQ(RE_RegisterSkin((std::string(58, 's') + ".skin").c_str()), 3);

  capture.Clear();
  EXPECT_EQ(RE_RegisterSkin((std::string(59, 's') + ".skin").c_str()), 0);
  EXPECT_TRUE(capture.Contains("Skin name exceeds MAX_QPATH"));
  EXPECT_EQ(RE_RegisterSkin(""), 0);
  EXPECT_EQ(RE_RegisterSkin(nullptr), 0);
  EXPECT_EQ(capture.CountContaining("Empty name passed to RE_RegisterSkin"), 2);
  // Handles 0 to 3 exist by now, so 4 is the first one out of range and falls back to the default
  // skin with a warning.
  EXPECT_EQ(R_GetSkinByHandle(4), R_GetSkinByHandle(0));
  EXPECT_TRUE(capture.Contains("Warn: R_GetSkinByHandle: hSkin=4 out of range"));
  EXPECT_STREQ(R_GetSkinByHandle(0)->name, "<default skin>");
}

TEST_F(Skins, SkinsPastTheirSurfacesOrModelsIgnoreTheRestWithOneWarning) {
  // 40 surfaces and 8 models exceed the limits of 32 and 5, so 8 surface lines and 3 model lines
  // are dropped.
  std::string text;
  for (int i = 0; i < 40; i++) text += "s" + std::to_string(i) + " models/s\n";
  for (int i = 0; i < 8; i++) text += "md3_m" + std::to_string(i) + " models/m.md3\n";
  Pack("many", {{"many.skin", text}});
  capture.Clear();
  const skin_t* skin = R_GetSkinByHandle(RE_RegisterSkin("many.skin"));
  EXPECT_EQ(skin->numSurfaces, kMaxSkinSurfaces);
  EXPECT_EQ(skin->numModels, kMaxSkinModels);
  // Entries are kept in file order: s0 to s31 stay and s32 is the first one dropped.
  EXPECT_STREQ(skin->surfaces[31]->name, "s31");
  EXPECT_EQ(capture.CountContaining("many.skin has more than 32 surfaces or 5 models"), 1);
}

TEST_F(Skins, ASurfaceGetsTheShaderItsSkinNames) {
  Pack("shaders",
       {{"textures/img.png", GreyPng()},
        {"scripts/skins.shader", "models/skin/known { {\nmap textures/img\n} }\n"},
        {"surfaces.skin", "body models/skin/known\nface models/skin/missing\nback <default>\n"}});
  // Scripts are indexed at start-up.
  Restart();
  const int skin = RE_RegisterSkin("surfaces.skin");
  ASSERT_NE(skin, 0);
  // The shader the surface already has. It must come back for handle 0 and for handles out of
  // range, where no skin decides.
  shader_t* own = R_FindShader("models/own", shaderKind_t::SHADER_3D_DYNAMIC, 1);
  mdvSurface_t surface{};
  surface.shader = own;
  struct Case {
    int skin;
    const char* surface;
    const char* shader;  // null: the default shader
    const char* warning;
  };
  // A named shader that cannot be found still comes back under its own name, with a warning. A
  // surface mapped to <default> and one the skin does not list both give the default shader and
  // the same message. BODY finds nothing because the lookup compares case exactly, while the skin
  // holds "body".
  const Case cases[] = {
      {0, "body", "models/own", nullptr},
      {-1, "body", "models/own", nullptr},
      {skin + 1, "body", "models/own", nullptr},
      {skin, "body", "models/skin/known", nullptr},
      {skin, "face", "models/skin/missing",
       "shader models/skin/missing in skin surfaces.skin not found"},
      {skin, "back", nullptr, "no shader for surface back in skin surfaces.skin"},
      {skin, "BODY", nullptr, "no shader for surface BODY in skin surfaces.skin"},
      {skin, "legs", nullptr, "no shader for surface legs in skin surfaces.skin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.skin) + " " + c.surface);
    std::strcpy(surface.name, c.surface);
    // The log is emptied for each case, so that a warning from the case before cannot satisfy or
    // spoil this one.
    capture.Clear();
    const shader_t* shader = R_SkinShaderForSurface(c.skin, &surface);
    if (c.shader != nullptr) {
      EXPECT_STREQ(shader->name, c.shader);
    } else {
      EXPECT_EQ(shader, rendererGlobals.defaultShader);
    }
    if (c.warning != nullptr) {
      EXPECT_TRUE(capture.Contains(std::string("Warn: ") + c.warning));
    } else {
      EXPECT_FALSE(capture.Contains("Warn:"));
    }
  }
}

TEST_F(Skins, ListSkinsPrintsEverySkinAndItsShaders) {
  // The quotes keep the comma and the space inside one shader name, and the last line of two.skin
  // ends without a newline.
  Pack("list", {{"models/a/head.skin", kHeadSkin}, {"two.skin", "a x/a\nb \"x/b, c\""}});
  ASSERT_NE(RE_RegisterSkin("models/a/head.skin"), 0);
  ASSERT_NE(RE_RegisterSkin("two.skin"), 0);
  capture.Clear();
  Cmd::ExecuteCommandLine("listSkins", false);
  // Whole lines are compared in handle order, which also shows that the tag and the md3_ model of
  // head.skin are not printed.
  const std::vector<std::string> expected = {
      "------------------",
      "  0:<default skin>",
      "        = " + std::string(rendererGlobals.defaultShader->name),
      "  1:models/a/head.skin",
      "       h_head = models/a/head",
      "  2:two.skin",
      "       a = x/a",
      "       b = x/b, c",
      "------------------",
  };
  EXPECT_EQ(capture.Lines(), expected);
}

}  // namespace
