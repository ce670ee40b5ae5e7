// Materials formed from hand-made shaders and world draw surfaces: the equal-material rule per
// pack, the order of a surface's stages, the materials buffer's slots and regions, the batches,
// and the limits beyond which the classic path draws the world.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/material/MaterialDrawing.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/material/StageDynamics.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// What the test's selector chooses for a stage: a program name and a slot size.
struct Choice {
  uint32_t program;
  uint32_t stride;
};
// Keyed by the stage's address: Shader() fills it and Select() reads it. It sits outside the
// fixture because Select() is a free function and receives no fixture.
std::map<const shaderStage_t*, Choice> choices;

// Stands in for a real stage's selector while materials are formed. The at() throws for a stage
// that Shader() did not register, so a stage built by hand needs an entry in choices first.
void Select(Material& material, shaderStage_t* stage, drawSurf_t*) {
  const Choice& choice = choices.at(stage);
  material.program = choice.program;
  material.stride = choice.stride;
}

// The defaults give a depth-writing stage with a four-word slot and no animation, so Shader({{1}})
// is one plain stage with program 1.
struct StageSpec {
  uint32_t program;
  uint32_t stride = 4;
  uint32_t glState = GLS_DEPTHMASK_TRUE;
  bool scrolls = false;  // a dynamic texture matrix
};

class MaterialFormation : public ::testing::Test {
 protected:
  // Also called by hand between the cases of the limits test. It empties the system and the
  // choices but leaves the deques alone, so stages of earlier cases stay allocated and a new stage
  // cannot reuse an old one's key.
  void SetUp() override {
    choices.clear();
    system_ = {};
    system_.maxSurfaceCommands = 64;
    vbo_.buffer = 1;
    ibo_.buffer = 1;
  }

  // Builds a shader whose stages each select the program and stride of their spec. The default
  // sort puts its materials in pack 1; the first test shows that BLEND0 leads to pack 2 and DEPTH
  // to pack 0.
  shader_t* Shader(const std::vector<StageSpec>& specs, float sort = 4) {
    // The array gets its full size at once and is never resized, because the shader, the choices
    // map and the draw surfaces' shaders all depend on stage addresses that stay put.
    std::vector<shaderStage_t>& stages = stageArrays_.emplace_back(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
      shaderStage_t& stage = stages[i];
      stage.active = true;
      stage.glState = specs[i].glState;
      stage.materialSelector = Select;
      if (specs[i].scrolls) {
        textureModifier_t& scroll = modifiers_.emplace_back();
        scroll.kind = texModKind_t::SCROLL;
        stage.bundles[0].texModCount = 1;
        stage.bundles[0].modifiers = &scroll;
      }
      choices[&stage] = {specs[i].program, specs[i].stride};
    }
    shader_t& shader = shaders_.emplace_back();
    shader.sort = sort;
    shader.stages = stages.data();
    // One past the last stage, so stages and stagesEnd form a half-open range.
    shader.stagesEnd = stages.data() + stages.size();
    return &shader;
  }

  // A world face in the world buffers, drawn with shader.
  uint32_t Add(shader_t* shader) {
    // Returns the draw surface's index, which the tests later use for drawSurfs and surfaceData
    // alike. Each call makes its own face, so a test can change one surface's buffers without
    // touching the others.
    srfTriangles_t& face = faces_.emplace_back();
    face.surfaceType = SF_FACE;
    face.vbo = &vbo_;
    face.ibo = &ibo_;
    drawSurf_t drawSurf{};
    drawSurf.entity = &rendererGlobals.worldEntity;
    drawSurf.surface = reinterpret_cast<int32_t*>(&face.surfaceType);
    drawSurf.shader = shader;
    drawSurf.worldSurface = true;
    system_.drawSurfs.push_back(drawSurf);
    return uint32_t(system_.drawSurfs.size() - 1);
  }

  // Valid once R_FormMaterials has run; the fixture itself puts nothing in surfaceData.
  const MaterialSurfaceData& Data(uint32_t d) const { return system_.surfaceData[d]; }
  std::vector<Material>& Pack(int p) { return system_.materialPacks[p].materials; }

  MaterialSystem system_;
  VBO vbo_{};
  IBO ibo_{};
  // Deques, because emplace_back on a deque leaves references to existing elements valid. Shaders,
  // draw surfaces and texture bundles hold raw pointers into these four containers.
  std::deque<std::vector<shaderStage_t>> stageArrays_;
  std::deque<shader_t> shaders_;
  std::deque<srfTriangles_t> faces_;
  std::deque<textureModifier_t> modifiers_;
};

// Materials are numbered within their pack in the order their first surface appears: in pack 1 the
// opaque look becomes 0, the blended one 1 and program 3 becomes 2.
TEST_F(MaterialFormation, EqualStagesShareAMaterialOfTheirPack) {
  shader_t* opaque = Shader({{1}});
  shader_t* sameLook = Shader({{1}});
  shader_t* blended = Shader({{1, 4, GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE}});
  shader_t* alphaTested = Shader({{1, 4, GLS_DEPTHMASK_TRUE | 0x1800000}});
  shader_t* translucent = Shader({{1}}, float(sortClass_t::BLEND0));
  shader_t* depth = Shader({{2}}, float(sortClass_t::DEPTH));
  shader_t* otherProgram = Shader({{3}});
  const uint32_t surfaces[] = {Add(opaque),      Add(sameLook), Add(blended),     Add(alphaTested),
                               Add(translucent), Add(depth),    Add(otherProgram)};
  R_FormMaterials(system_);

  // The alpha test is a uniform: it does not part materials.
  ASSERT_EQ(Pack(1).size(), 3u);
  EXPECT_EQ(Pack(1)[0].totalDrawSurfCount, 3u);
  // Surfaces 0, 1 and 3 share the material, listed in the order they were added; surface 2 is
  // missing because its blend bits differ.
  EXPECT_EQ(Pack(1)[0].drawSurfs, (std::vector<uint32_t>{surfaces[0], surfaces[1], surfaces[3]}));
  EXPECT_EQ(Pack(1)[1].stateBits, GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
  EXPECT_EQ(Pack(1)[2].program, 3u);
  ASSERT_EQ(Pack(2).size(), 1u);
  ASSERT_EQ(Pack(0).size(), 1u);
  // The index 0 is the surface's stage, since packs and material ids are kept per stage.
  EXPECT_EQ(Data(surfaces[4]).materialPackIDs[0], 2u);
  EXPECT_EQ(Data(surfaces[5]).materialPackIDs[0], 0u);
  EXPECT_EQ(Data(surfaces[6]).materialIDs[0], 2u);
  EXPECT_EQ(system_.totalDrawSurfs, 7u);
  // Each draw surface points straight into surfaceData, so that array must not be reallocated
  // while these pointers are in use.
  for (uint32_t d : surfaces) EXPECT_EQ(system_.drawSurfs[d].materialData, &Data(d));
}

TEST_F(MaterialFormation, ALaterStageNeverTakesAnEarlierMaterialThanItsPreviousStage) {
  const uint32_t first = Add(Shader({{2}, {1}}));
  const uint32_t second = Add(Shader({{1}, {2}}));
  R_FormMaterials(system_);
  // The first surface makes material 0 (program 2) and 1 (program 1); the second's stage 1
  // would match material 0, which comes before its stage 0's material 1.
  EXPECT_EQ(Data(first).materialIDs[0], 0u);
  EXPECT_EQ(Data(first).materialIDs[1], 1u);
  EXPECT_EQ(Data(second).materialIDs[0], 1u);
  EXPECT_EQ(Data(second).materialIDs[1], 2u);
  ASSERT_EQ(Pack(1).size(), 3u);
  EXPECT_TRUE(Pack(1)[2].useSync);
  // Material 2 repeats program 2 of material 0 so that it can come after material 1, the one that
  // holds the second surface's stage 0. That earlier material is the one it syncs on.
  EXPECT_EQ(Pack(1)[2].syncMaterial, 1u);
}

// Each surface here differs from a drawable one in a single respect, except the last, which is
// both a companion and without a program.
TEST_F(MaterialFormation, WhatTheMaterialSystemCannotDrawGetsNoMaterial) {
  shader_t* sky = Shader({{1}});
  sky->skyShader = true;
  shader_t* portal = Shader({{1}});
  portal->portalShader = true;
  shader_t* sprite = Shader({{1}});
  sprite->autoSpriteMode = 1;
  shader_t* noProgram = Shader({{0}});
  const uint32_t skipped[] = {Add(sky), Add(portal), Add(sprite)};
  const uint32_t outsideBuffers = Add(Shader({{1}}));
  // Changes the face made by the Add() just above, so it has to come before the next Add().
  faces_.back().vbo = nullptr;
  const uint32_t entitySurface = Add(Shader({{1}}));
  frameEntity_t entity{};
  // Its address differs from that of the world entity, and that is enough to keep the surface out.
  system_.drawSurfs[entitySurface].entity = &entity;
  const uint32_t companion = Add(noProgram);
  system_.drawSurfs[companion].companion = true;
  R_FormMaterials(system_);

  for (uint32_t d : skipped) EXPECT_EQ(system_.drawSurfs[d].materialData, nullptr);
  EXPECT_EQ(system_.drawSurfs[outsideBuffers].materialData, nullptr);
  EXPECT_EQ(system_.drawSurfs[entitySurface].materialData, nullptr);
  // A companion is drawn but not counted; a stage without a program forms nothing.
  EXPECT_EQ(system_.totalDrawSurfs, 0u);
  // The companion still has surface data; its stage carries the kNoMaterial mark instead of an id.
  EXPECT_EQ(Data(companion).materialIDs[0], kNoMaterial);
  EXPECT_EQ(system_.MaterialCount(), 0u);
}

TEST_F(MaterialFormation, SlotsAreWholeStridesFromTheBufferAndFromTheDynamicRegion) {
  // Static strides 5 and 3, dynamic strides 6 and 4: the dynamic region starts on a multiple of
  // 12, so both kinds of offset divide evenly.
  shader_t* fixed5 = Shader({{1, 5}});
  shader_t* fixed3 = Shader({{2, 3}});
  shader_t* scroll6 = Shader({{3, 6, GLS_DEPTHMASK_TRUE, true}});
  shader_t* scroll4 = Shader({{4, 4, GLS_DEPTHMASK_TRUE, true}});
  // Seven surfaces with one stage each: 0 and 2 use stride 5, 1 and 6 stride 3, 3 stride 6, and 4
  // and 5 stride 4. Mixing the kinds makes the layout group slots by material rather than by
  // surface order.
  for (shader_t* shader : {fixed5, fixed3, fixed5, scroll6, scroll4, scroll4, fixed3}) Add(shader);
  R_FormMaterials(system_);
  R_LayOutMaterialsBuffer(system_);

  EXPECT_EQ(system_.dynamicDrawSurfsOffset % 12, 0u);
  // The dynamic region is the tail of the buffer, with no words after it.
  EXPECT_EQ(system_.dynamicDrawSurfsOffset + system_.dynamicDrawSurfsSize, system_.materialsWords);
  std::set<uint32_t> words;
  for (uint32_t d = 0; d < system_.drawSurfs.size(); ++d) {
    SCOPED_TRACE(d);
    const MaterialSurfaceData& data = Data(d);
    const Material& material = Pack(1)[data.materialIDs[0]];
    const uint32_t stride = material.stride;
    const bool dynamic = data.dynamicStage[0];
    const uint32_t region = dynamic ? system_.dynamicDrawSurfsOffset : 0;
    // Offsets count strides, not words, and start from the region's own beginning. With stride 4
    // and offset 2, a dynamic slot begins 8 words into the dynamic region.
    const uint32_t start = region + data.materialsSSBOOffset[0] * stride;
    // What the draw reads (baseInstance x stride) is the same slot.
    EXPECT_EQ(start % stride, 0u);
    const uint32_t first =
        dynamic ? material.dynamicMaterialsSSBOOffset : material.staticMaterialsSSBOOffset;
    EXPECT_GE(start, first);
    EXPECT_EQ((start - first) % stride, 0u);
    EXPECT_LE(start + stride, system_.materialsWords);
    EXPECT_EQ(dynamic, start >= system_.dynamicDrawSurfsOffset);
    // Claims each word of the slot; insert() reports false for a word already claimed, so two
    // overlapping slots fail here with the word's number.
    for (uint32_t w = start; w < start + stride; ++w) EXPECT_TRUE(words.insert(w).second) << w;
  }
  EXPECT_EQ(system_.dynamicDrawSurfs, (std::vector<uint32_t>{3, 4, 5}));
}

// At 64 commands a batch, 65 commands need two batches and the single surface needs one, so the
// second material's batches start at 2.
TEST_F(MaterialFormation, SixtyFiveCommandsMakeTwoBatches) {
  shader_t* many = Shader({{1}});
  shader_t* one = Shader({{2}});
  for (int i = 0; i < 65; ++i) Add(many);
  Add(one);
  R_FormMaterials(system_);
  R_LayOutSurfaceCommands(system_);
  ASSERT_EQ(Pack(1).size(), 2u);
  EXPECT_EQ(Pack(1)[0].surfaceCommandBatchCount, 2u);
  EXPECT_EQ(Pack(1)[1].surfaceCommandBatchOffset, 2u);
  EXPECT_EQ(Pack(1)[1].globalID, 1u);
  EXPECT_EQ(system_.totalBatchCount, 3u);
  // Batches are counted whole: 3 x 64 = 192 commands are reserved although 66 surfaces are drawn.
  EXPECT_EQ(system_.surfaceCommandsCount, 3u * 64);
}

// Each failing case goes past one limit. For "batches", 64 x 64 + 1 = 4097 surfaces per material
// fill 64 batches and start a 65th; for "descriptor", one surface of 16 stages needs 16 commands
// where 12 are allowed.
TEST_F(MaterialFormation, BeyondTheLimitsTheWorldIsNotDrawnByMaterials) {
  struct Case {
    const char* name;
    int programs;
    int surfacesPerShader;
    uint32_t maxSurfaceCommands;
    const char* reason;
  };
  // 64 materials of 65 batches each hold 4160 batches.
  const Case cases[] = {
      {"fits", 64, 2, 64, ""},
      {"materials", 65, 1, 80, "65 materials, more than the 64"},
      {"batches", 64, 64 * 64 + 1, 64, "4160 surface command batches, more than the 4096"},
      {"descriptor", 16, 1, 12, "with 16 surface commands, more than the 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Shaders of 16 stages with rising programs.
    for (int first = 1; first <= c.programs; first += 16) {
      std::vector<StageSpec> stages;
      // Rising programs keep each stage's material after that of the stage before it, so no extra
      // materials arise from the ordering rule and the count equals c.programs. With 65 programs
      // the fifth shader has a single stage.
      for (int p = first; p < first + 16 && p <= c.programs; ++p) stages.push_back({uint32_t(p)});
      shader_t* shader = Shader(stages);
      for (int i = 0; i < c.surfacesPerShader; ++i) Add(shader);
    }
    // Has to follow SetUp(), which sets the value back to 64.
    system_.maxSurfaceCommands = c.maxSurfaceCommands;
    R_FormMaterials(system_);
    const std::string reason = R_MaterialLimitsExceeded(system_);
    if (*c.reason == '\0') {
      EXPECT_EQ(reason, "");
    } else {
      // Looks for a fragment, so the rest of the message may be reworded without breaking the
      // test.
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

TEST(StageDynamics, WhatChangesFromFrameToFrameIsRewrittenEveryFrame) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, which is what lets them convert to a plain function pointer.
    void (*make)(shaderStage_t& stage, textureModifier_t& modifier);
    bool colour, texMatrices, textures, dynamic;
  };
  // Static, so that the lambdas can name it without a capture.
  static const shaderExpression_t kExpression = {{{exprOpcode_t::TIME, 0}}, 1};
  const Case cases[] = {
      {"still", [](shaderStage_t&, textureModifier_t&) {}, false, false, false, false},
      {"rgbGen wave", [](shaderStage_t& s, textureModifier_t&) { s.rgbGen = colorSource_t::WAVE; },
       true, false, false, true},
      {"rgbGen expression",
       [](shaderStage_t& s, textureModifier_t&) { s.rgbGen = colorSource_t::CUSTOM_RGBs; }, true,
       false, false, true},
      {"alphaGen wave",
       [](shaderStage_t& s, textureModifier_t&) { s.alphaGen = alphaSource_t::WAVE; }, true, false,
       false, true},
      {"rgbGen vertex",
       [](shaderStage_t& s, textureModifier_t&) { s.rgbGen = colorSource_t::VERTEX; }, false, false,
       false, false},
      {"tcMod scroll",
       [](shaderStage_t& s, textureModifier_t& m) {
         m.kind = texModKind_t::SCROLL;
         // Uses the second bundle, so a classification that looked at bundle 0 alone would fail
         // this case.
         s.bundles[1].texModCount = 1;
         s.bundles[1].modifiers = &m;
       },
       false, true, false, true},
      {"tcMod stretch without a wave",
       [](shaderStage_t& s, textureModifier_t& m) {
         // The wave function keeps its zero value, so the stretch does not move; the next case
         // sets a function and the same modifier becomes dynamic.
         m.kind = texModKind_t::STRETCH;
         s.bundles[0].texModCount = 1;
         s.bundles[0].modifiers = &m;
       },
       false, false, false, false},
      {"tcMod stretch sin",
       [](shaderStage_t& s, textureModifier_t& m) {
         m.kind = texModKind_t::STRETCH;
         m.wave.function = waveFunction_t(1);
         s.bundles[0].texModCount = 1;
         s.bundles[0].modifiers = &m;
       },
       false, true, false, true},
      {"tcMod scale",
       [](shaderStage_t& s, textureModifier_t& m) {
         m.kind = texModKind_t::SCALE;
         s.bundles[0].texModCount = 1;
         s.bundles[0].modifiers = &m;
       },
       false, false, false, false},
      {"scroll expressions",
       [](shaderStage_t& s, textureModifier_t& m) {
         m.kind = texModKind_t::SCROLL_EXPRESSIONS;
         // One of the two scroll expressions is enough to make the matrix dynamic.
         m.tExpression = kExpression;
         s.bundles[0].texModCount = 1;
         s.bundles[0].modifiers = &m;
       },
       false, true, false, true},
      {"animMap", [](shaderStage_t& s, textureModifier_t&) { s.bundles[0].imageCount = 2; }, false,
       false, true, true},
      {"videoMap", [](shaderStage_t& s, textureModifier_t&) { s.bundles[0].showsVideo = true; },
       false, false, true, true},
      {"if condition", [](shaderStage_t& s, textureModifier_t&) { s.condition = kExpression; },
       false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both objects start zeroed and must outlive the classification, since the stage's bundle may
    // point at the modifier.
    shaderStage_t stage{};
    textureModifier_t modifier{};
    c.make(stage, modifier);
    R_ClassifyMaterialStage(stage);
    EXPECT_EQ(stage.colorDynamic, c.colour);
    EXPECT_EQ(stage.texMatricesDynamic, c.texMatrices);
    EXPECT_EQ(stage.texturesDynamic, c.textures);
    // Not merely the three flags above combined: a condition makes the stage dynamic while its
    // colour, matrices and textures all stay fixed.
    EXPECT_EQ(stage.dynamic, c.dynamic);
  }
}

TEST(GlobalMaterialColours, FollowTheTableAndDarkenOpaqueOnesByIdInMode2) {
  // Shared by all the calls, so each success is asserted before the values are read; otherwise a
  // failed call could be judged by an earlier colour.
  float colour[3];
  // Mode 1 counts the depth materials; beyond the table the last colour stays.
  ASSERT_TRUE(R_GlobalMaterialColour(1, 1, 1, 6, 10, colour));
  // Exact comparison works because quarters are represented exactly in a float.
  EXPECT_EQ(std::vector<float>(colour, colour + 3), std::vector<float>({0.75f, 0.75f, 0.25f}));
  ASSERT_TRUE(R_GlobalMaterialColour(1, 1, 9, 3, 10, colour));
  EXPECT_EQ(std::vector<float>(colour, colour + 3), std::vector<float>({0.75f, 0.25f, 0.75f}));
  ASSERT_TRUE(R_GlobalMaterialColour(1, 1, 0, 0, 10, colour));
  EXPECT_EQ(std::vector<float>(colour, colour + 3), std::vector<float>({0.75f, 0.25f, 0.25f}));
  // Pack 2 gets no colour in modes 1 and 2, but does in mode 3.
  EXPECT_FALSE(R_GlobalMaterialColour(1, 2, 0, 3, 10, colour));
  EXPECT_FALSE(R_GlobalMaterialColour(2, 2, 0, 3, 10, colour));
  ASSERT_TRUE(R_GlobalMaterialColour(3, 2, 5, 3, 10, colour));
  EXPECT_EQ(std::vector<float>(colour, colour + 3), std::vector<float>({0.25f, 0.75f, 0.75f}));
  // Mode 2: x = (id + 1) / (n + 2) spread over the three channels, brighter with the id.
  ASSERT_TRUE(R_GlobalMaterialColour(2, 1, 0, 3, 10, colour));
  // Id 0 of 10 gives x = 1/12, inside the first third, so red alone rises, to 0.75 x 3 / 12 =
  // 0.1875.
  EXPECT_FLOAT_EQ(colour[0], 0.75f * 3 * (1.0f / 12));
  EXPECT_FLOAT_EQ(colour[1], 0);
  EXPECT_FLOAT_EQ(colour[2], 0);
  ASSERT_TRUE(R_GlobalMaterialColour(2, 1, 9, 3, 10, colour));
  EXPECT_FLOAT_EQ(colour[0], 0.75f);
  EXPECT_FLOAT_EQ(colour[1], 0.25f);
  // Id 9 gives x = 10/12, which is 1/6 past the start of the last third, so blue reaches 0.75 x 3
  // / 6 = 0.375 while red is already full.
  EXPECT_FLOAT_EQ(colour[2], 0.75f * 3 * (10.0f / 12 - 2.0f / 3));
}

}  // namespace
