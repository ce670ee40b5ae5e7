/*
 * Checks the skin token reader by itself, then the pairing built on it, its limits and the model
 * type hash. The token cases go through Tokens, which steps over commas just as R_ParseSkinText
 * does, so they show the token sequence a skin file yields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/models/skins/SkinText.h"

namespace {

// Every token of a text, and what is left at the cursor after each.
std::vector<std::string> Tokens(const char* text) {
  std::vector<std::string> tokens;
  // The bound keeps a reader that stops advancing from hanging the test; the longest case has five
  // tokens.
  for (int i = 0; i < 10; i++) {
    const std::string token = R_ParseSkinToken(&text);
    if (token.empty()) break;
    tokens.push_back(token);
    if (text && *text == ',') text++;
  }
  return tokens;
}

TEST(SkinText, ReadsTokens) {
  using List = std::vector<std::string>;
  // One character more than the buffer holds beside its terminator. Bare, the word reads as empty
  // and Tokens stops before x; quoted, it is cut to 1023 characters and x still follows.
  const std::string longWord(1024, 'w');
  const std::string keptWord(1023, 'k');
  struct Case {
    std::string text;
    List tokens;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t\n ", {}},
      {"a,b c", {"a", "b", "c"}},
      {"// comment\nhead models/head", {"head", "models/head"}},
      {"/* one\ntwo */ head /* open", {"head"}},
      {"/path x", {"/path", "x"}},
      {"\"with space, and comma\" next", {"with space, and comma", "next"}},
      {"\"open to the end", {"open to the end"}},
      {"h_Head,models/a/head\ntag_head,\nmd3_head,models/a/head.md3",
       {"h_Head", "models/a/head", "tag_head", "md3_head", "models/a/head.md3"}},
      {keptWord + " x", {keptWord, "x"}},
      {longWord + " x", {}},
      {"\"" + longWord + "\" x", {std::string(1023, 'w'), "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text.c_str()), c.tokens) << c.text.substr(0, 40);

  const char* none = nullptr;
  EXPECT_STREQ(R_ParseSkinToken(&none), "");
  EXPECT_EQ(none, nullptr);
  const char* bare = "word, next";
  EXPECT_STREQ(R_ParseSkinToken(&bare), "word");
  EXPECT_STREQ(bare, ", next");  // left on the delimiter
}

TEST(SkinText, PairsSurfacesAndModels) {
  skinText_t skin;
  R_ParseSkinText(
      "h_Head,models/a/head\ntag_head,\nmd3_Head,models/a/head.md3\n"
      "\"Body Part\" \"shaders/with space\"\n",
      "models/a/head.skin", skin);
  ASSERT_EQ(skin.surfaces.size(), 2u);
  EXPECT_EQ(skin.surfaces[0].name, "h_head");
  EXPECT_EQ(skin.surfaces[0].shader, "models/a/head");
  EXPECT_EQ(skin.surfaces[1].name, "body part");
  EXPECT_EQ(skin.surfaces[1].shader, "shaders/with space");
  ASSERT_EQ(skin.models.size(), 1u);
  EXPECT_EQ(skin.models[0].type, "md3_Head");
  EXPECT_EQ(skin.models[0].model, "models/a/head.md3");

  // A tag takes no second token. If it did, tag_weapon would be read as the shader of tag_head.
  skinText_t tags;
  R_ParseSkinText("tag_head,\ntag_weapon,\n", "tags.skin", tags);
  EXPECT_TRUE(tags.surfaces.empty());
  EXPECT_TRUE(tags.models.empty());
}

TEST(SkinText, IgnoresLinesPastItsSurfacesAndModelsWithOneWarning) {
  std::string text;
  for (int i = 0; i < 40; i++) {
    const std::string n = std::to_string(i);
    text.append("s").append(n).append(" shader").append(n).append("\n");
  }
  // With 40 surfaces and 8 models, 8 and 3 pairs are over the limits. Both kinds share the one
  // warning.
  for (int i = 0; i < 8; i++) text.append("md3_m").append(std::to_string(i)).append(" model\n");
  TestSupport::CaptureTarget log;
  skinText_t skin;
  R_ParseSkinText(text.c_str(), "big.skin", skin);
  ASSERT_EQ(skin.surfaces.size(), 32u);
  EXPECT_EQ(skin.surfaces[31].shader, "shader31");
  EXPECT_EQ(skin.models.size(), 5u);
  EXPECT_EQ(log.CountContaining("big.skin has more than 32 surfaces or 5 models"), 1);
}

TEST(SkinText, HashesModelTypes) {
  EXPECT_EQ(R_SkinModelTypeHash("md3_head"), 92735);
  EXPECT_EQ(R_SkinModelTypeHash("md3_lower"), 111774);
  // The products 109*119, 100*120, 51*121 and 95*122 add up to 42732. Shifted right by 10 that is
  // 41, by 20 it is 0, and 42732 ^ 41 = 42693.
  EXPECT_EQ(R_SkinModelTypeHash("md3_"), 42693);
  EXPECT_EQ(R_SkinModelTypeHash(""), 0);
}

}  // namespace
