// The framebuffers of a started renderer: complete in every configuration start-up knows, the
// limits of creation, the completeness check and "listFBOs".
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/GLCallCounter.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

using Settings = std::vector<std::pair<const char*, const char*>>;

// Small shadow maps: what matters is that each kind of framebuffer is complete.
const Settings kSmallShadowMaps = {
    {"r_shadowMapSizeUltra", "64"},        {"r_shadowMapSizeVeryHigh", "32"},
    {"r_shadowMapSizeHigh", "32"},         {"r_shadowMapSizeMedium", "32"},
    {"r_shadowMapSizeLow", "32"},          {"r_shadowMapSizeSunUltra", "64"},
    {"r_shadowMapSizeSunVeryHigh", "512"}, {"r_shadowMapSizeSunHigh", "512"},
    {"r_shadowMapSizeSunMedium", "512"},   {"r_shadowMapSizeSunLow", "512"},
};

// One way to start the renderer: the cvars to set beforehand and the exact names of the
// framebuffers that must then exist.
struct Configuration {
  const char* name;
  Settings settings;
  std::set<std::string> fbos;
};

const std::set<std::string> kAlways = {"_main[0]", "_main[1]", "_portalRender"};
const std::set<std::string> kTiles = {"_depthtile1", "_depthtile2", "_lighttile"};
const std::set<std::string> kShadows = {
    "_shadowMap0",    "_shadowMap1",    "_shadowMap2",    "_shadowMap3",    "_shadowMap4",
    "_sunShadowMap0", "_sunShadowMap1", "_sunShadowMap2", "_sunShadowMap3", "_sunShadowMap4"};
const std::set<std::string> kBloom = {"_contrastRender", "_bloomRender0", "_bloomRender1"};

// Joins the groups above into one expected set. Names are compared as a set, so their order
// doesn't matter.
std::set<std::string> Union(std::initializer_list<std::set<std::string>> sets) {
  std::set<std::string> all;
  for (const auto& set : sets) all.insert(set.begin(), set.end());
  return all;
}

// The extra settings come last and are applied in order, so they win over a small map size of the
// same name.
Settings Shadows(const char* mode, Settings more = {}) {
  Settings settings = kSmallShadowMaps;
  settings.emplace_back("cg_shadows", mode);
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

// Tiles go away when either realtime lighting or its tiled renderer is off. Each shadow mode from
// 2 to 6 expects the same names; what differs between them is whether their formats still give
// complete framebuffers.
const Configuration kConfigurations[] = {
    {"Defaults", {}, Union({kAlways, kTiles})},
    {"Bloom", {{"r_bloom", "on"}}, Union({kAlways, kTiles, kBloom})},
    {"NoTiledLights", {{"r_realtimeLightingRenderer", "0"}}, kAlways},
    {"NoRealtimeLights", {{"r_realtimeLighting", "off"}}, kAlways},
    {"LowPrecision", {{"r_highPrecisionRendering", "off"}}, Union({kAlways, kTiles})},
    {"Shadows2", Shadows("2"), Union({kAlways, kTiles, kShadows})},
    {"Shadows3", Shadows("3"), Union({kAlways, kTiles, kShadows})},
    {"Shadows4", Shadows("4", {{"r_softShadowsPP", "1"}}), Union({kAlways, kTiles, kShadows})},
    {"Shadows5", Shadows("5"), Union({kAlways, kTiles, kShadows})},
    {"Shadows6", Shadows("6"), Union({kAlways, kTiles, kShadows})},
    {"Shadows6Evsm", Shadows("6", {{"r_evsmPostProcess", "1"}}),
     Union({kAlways, kTiles, kShadows})},
};

// Test names show the configuration's name, not the record's bytes.
void PrintTo(const Configuration& configuration, std::ostream* out) { *out << configuration.name; }

std::string ConfigurationName(const ::testing::TestParamInfo<Configuration>& param) {
  return param.param.name;
}

class FramebufferSet : public TestSupport::RendererTest,
                       public ::testing::WithParamInterface<Configuration> {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // Set before Start, because start-up decides from these cvars which framebuffers to make.
    for (const auto& [name, value] : GetParam().settings) Cvar::SetValue(name, value);
    ASSERT_TRUE(Start());
  }
  // The renderer goes down first, while its settings still hold. The cvars then return to their
  // defaults, since they outlive the renderer and would otherwise leak into the next
  // configuration.
  void TearDown() override {
    RendererTest::TearDown();
    for (const auto& [name, value] : GetParam().settings) Cvar_Reset(name);
  }
};

TEST_P(FramebufferSet, EveryFramebufferIsComplete) {
  // Start-up's own checks print a message with this name on failure, so its absence means none of
  // them complained.
  EXPECT_FALSE(capture.Contains("R_CheckFBO"));
  std::set<std::string> made;
  for (int i = 0; i < fboTable.count; ++i) {
    const FBO* fbo = fboTable.fbos[i];
    made.insert(fbo->name);
    EXPECT_EQ(fbo->index, i);
    EXPECT_TRUE(R_CheckFBO(fbo)) << fbo->name;
  }
  // Fails for a framebuffer too many as well as for one missing.
  EXPECT_EQ(made, GetParam().fbos);
  // Neither start-up nor the checks in the loop may leave a framebuffer bound.
  EXPECT_EQ(glState.currentFBO, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const RendererFramebuffers& fbos = rendererGlobals.fbos;
  EXPECT_EQ(fbos.main[1]->width, 320);
  // The sizes follow from the 320 by 240 window: a quarter gives 80 by 60 for the contrast
  // picture. Configurations without bloom have no such framebuffer and skip this.
  if (fbos.contrastRender != nullptr) {
    EXPECT_EQ(fbos.contrastRender->width, 80);
    EXPECT_EQ(fbos.contrastRender->height, 60);
  }
  // The first depth tiles are a quarter of the window, 320 / 4 = 80. The second and the light
  // tiles are a sixteenth, 240 / 16 = 15 and 320 / 16 = 20.
  if (fbos.lighttile != nullptr) {
    EXPECT_EQ(fbos.depthtile1->width, 80);
    EXPECT_EQ(fbos.depthtile2->height, 15);
    EXPECT_EQ(fbos.lighttile->width, 20);
  }
  // Index 0 takes the Ultra size and index 4 the Low size, so the small settings above come back
  // as 64, 32 and 512.
  if (fbos.sunShadowMap[4] != nullptr) {
    EXPECT_EQ(fbos.shadowMap[0]->width, 64);
    EXPECT_EQ(fbos.shadowMap[4]->height, 32);
    EXPECT_EQ(fbos.sunShadowMap[4]->width, 512);
  }
}

INSTANTIATE_TEST_SUITE_P(Configurations, FramebufferSet, ::testing::ValuesIn(kConfigurations),
                         ConfigurationName);

class Framebuffers : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
  }
  // The drop a creation gives, or "" when it makes the framebuffer.
  static std::string CreationDrop(const std::string& name, int width, int height) {
    return TestSupport::DropMessage([&] { R_CreateFBO(name.c_str(), width, height); });
  }
};

// Tries each limit at the last value allowed and the first one refused. The table fills up along
// the way, so the test for a full table has to come last.
TEST_F(Framebuffers, CreationKeepsToItsLimits) {
  int max = configExt_.maxRenderbufferSize;
  // 63 characters is the longest name accepted; the 64th is refused rather than cut off.
  EXPECT_EQ(CreationDrop(std::string(63, 'n'), 16, 16), "");
  EXPECT_EQ(CreationDrop(std::string(64, 'n'), 16, 16),
            "R_CreateFBO: \"" + std::string(64, 'n') + "\" is too long");
  EXPECT_EQ(CreationDrop("zero", 0, 16), "R_CreateFBO: bad width 0");
  EXPECT_EQ(CreationDrop("wide", max + 1, 16), "R_CreateFBO: bad width " + std::to_string(max + 1));
  EXPECT_EQ(CreationDrop("high", 16, max + 1),
            "R_CreateFBO: bad height " + std::to_string(max + 1));
  // The largest size is allowed in both directions at once. No image is attached here, so this
  // asks for no memory of that size.
  EXPECT_EQ(CreationDrop("largest", max, max), "");
  while (fboTable.count < kMaxFBOs) ASSERT_EQ(CreationDrop("filler", 1, 1), "");
  // The loop above has filled the table to kMaxFBOs, so even a valid request is now refused.
  EXPECT_EQ(CreationDrop("one too many", 1, 1), "R_CreateFBO: MAX_FBOS hit");
  // None of them was bound.
  EXPECT_EQ(glState.currentFBO, nullptr);
}

TEST_F(Framebuffers, TheCheckLeavesTheBindingAsItWas) {
  // Has no attachment, so it is incomplete by definition and gives the failing check something to
  // report.
  FBO* empty = R_CreateFBO("empty", 8, 8);
  // Starts once with nothing bound and once with another framebuffer bound, since the check has to
  // restore either.
  for (FBO* bound : {static_cast<FBO*>(nullptr), rendererGlobals.fbos.portalRender}) {
    R_BindFBO(bound);
    GLint before = 0, after = 0;
    // Asks GL itself, because the tracked state could look right while the driver's binding had
    // changed.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    capture.Clear();
    EXPECT_FALSE(R_CheckFBO(empty));
    EXPECT_TRUE(capture.Contains("R_CheckFBO: (empty) Framebuffer incomplete, missing attachment"));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);
    // The complete case must restore the binding too, not just the one that reports an error.
    EXPECT_TRUE(R_CheckFBO(rendererGlobals.fbos.main[0]));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);
  }
  R_BindNullFBO();
}

// The first bind makes the one call and the second finds the framebuffer already current.
// Unbinding adds one more, and R_BindNullFBO then has nothing to do, hence 2 in all.
TEST_F(Framebuffers, BindingTheCurrentFramebufferAgainMakesNoCall) {
  TestSupport::CountLoadedGLCalls();
  TestSupport::ResetGLCalls();
  FBO* portal = rendererGlobals.fbos.portalRender;
  R_BindFBO(portal);
  R_BindFBO(portal);
  EXPECT_EQ(TestSupport::GLCalls(TestSupport::GLCall::BindFramebuffer), 1);
  GLint bound = 0;
  // Shows that the skipped call was really redundant: GL has the framebuffer bound.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), portal->frameBuffer);
  R_BindFBO(nullptr);
  R_BindNullFBO();
  EXPECT_EQ(TestSupport::GLCalls(TestSupport::GLCall::BindFramebuffer), 2);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
}

// The numbers are the places in the table, so the list also fixes the order in which start-up
// creates the framebuffers.
TEST_F(Framebuffers, ListFBOsPrintsEachWithItsSize) {
  capture.Clear();
  Cmd::ExecuteCommandLine("listFBOs", false);
  const std::vector<std::string> expected = {
      "             size       name",
      std::string(58, '-'),
      "     0:  320  240 _main[0]",
      "     1:  320  240 _main[1]",
      "     2:   80   60 _depthtile1",
      "     3:   20   15 _depthtile2",
      "     4:   20   15 _lighttile",
      "     5:  320  240 _portalRender",
      " 6 FBOs",
  };
  EXPECT_EQ(capture.Lines(), expected);
}

// The record has a fixed number of colour slots, while the driver's limit can be higher. Shutdown
// must stop at the smaller of the two, or it would take other fields for renderbuffer names.
TEST_F(Framebuffers, ShutdownReleasesNoMoreThanTheRecordsColourSlots) {
  FBO* fbo = R_CreateFBO("depth only", 8, 8);
  R_BindFBO(fbo);
  R_CreateFBODepthBuffer(fbo);
  R_BindNullFBO();
  GLuint depth = fbo->depthBuffer;
  EXPECT_TRUE(glIsRenderbuffer(depth));
  // A driver with more colour attachments than the record has slots.
  glConfigExt.maxColorAttachments = 64;
  R_ShutdownFBOs();
  // Put back at once, as the tests that follow share this record.
  glConfigExt.maxColorAttachments = configExt_.maxColorAttachments;
  EXPECT_FALSE(glIsRenderbuffer(depth));
  // The renderbuffer is gone, but these fields must keep their values: a walk past the colour
  // slots could have overwritten them.
  EXPECT_EQ(fbo->depthFormat, GLenum(GL_DEPTH_COMPONENT24));
  EXPECT_EQ(fbo->width, 8);
  EXPECT_EQ(fboTable.count, 0);
  // Drops the pointers to the framebuffers just released, so that the fixture's teardown doesn't
  // find them still set.
  rendererGlobals.fbos = {};
}

}  // namespace
