// Whole scripts through the block reader, the stage keywords, the map loaders and completion,
// against hand-worked shaders: one table of scripts and what each must finish as.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/DynamicShaders.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using TestSupport::SolidPng;

// Compared with the whole state word, so a depth-write bit left in the stage would fail the check.
constexpr uint32_t kBlend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
// The same value as AlphaTestBits::GE128, written out so that the expectation does not move with
// that constant.
constexpr uint32_t kGE128 = 0x1800000;

// Builds the package that all scripts draw from. The _norm and _luma files beside textures/a/wall
// are what the extra-map lookup finds. textures/none and env/none are absent, which is what makes
// the missing-image cases warn.
std::vector<FsTest::ZipMember> Content(const std::string& scripts) {
  std::string png = SolidPng(4, 4, 200);
  std::vector<FsTest::ZipMember> members = {
      {"textures/img.png", png},
      {"textures/img2.png", SolidPng(2, 2, 10)},
      {"textures/a/wall.png", png},
      {"textures/a/wall_norm.png", png},
      {"textures/a/wall_luma.png", png},
      {"lights/squarelight1a.png", png},
      {"scripts/keywords.shader", scripts},
  };
  // A script names the cube map env/sky by its base name; the six faces carry these suffixes.
  for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"}) {
    members.push_back({std::string("env/sky_") + face + ".png", SolidPng(4, 4, 90)});
  }
  return members;
}

// The checks compare pointers: looking a loaded name up again must give the image that the stage
// already holds.
image_t* Image(const char* name) { return R_FindImageFile(name, {}); }

const shaderStage_t& Stage(const shader_t* shader, int i) { return shader->stages[i]; }

// The name serves both as the shader's name in the script and as the lookup key, so it must be
// unique among the cases. Warnings are substrings that must be logged; further messages do not
// fail a case.
struct Case {
  const char* name;
  shaderKind_t kind;
  const char* definition;  // the block after the name
  std::vector<std::string> warnings;
  std::function<void(const shader_t*)> check;
};

// Shared by Scripts(), which writes the definitions into the package, and by the test that looks
// them up, so a new row is all that a new case needs.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"kw/lightmapped",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\nmap textures/img\n}\n{\nmap $lightmap\nblendfunc GL_DST_COLOR GL_ZERO\n}\n}\n",
       {},
       [](const shader_t* s) {
         // Two stages were written and one is left: the light-map stage is folded into the colour
         // stage, whose type becomes DIFFUSEMAP.
         ASSERT_EQ(s->StageCount(), 1);
         EXPECT_EQ(Stage(s, 0).type, stageKind_t::DIFFUSEMAP);
         EXPECT_EQ(Stage(s, 0).bundles[TB_COLORMAP].images[0], Image("textures/img"));
         EXPECT_EQ(s->sort, float(sortClass_t::OPAQUE));
         EXPECT_TRUE(s->interactLight);
         // Mode 1 goes with the fogEqual shader; kw/fog below shows mode 2 with the fogLE shader.
         EXPECT_EQ(s->fogMode, 1);
         EXPECT_EQ(s->fogPassShader, rendererGlobals.fogEqualShader);
         // A plain opaque shader shares the default shader's pre-pass and stops writing depth.
         EXPECT_EQ(s->depthPassShader, rendererGlobals.defaultShader->depthPassShader);
         EXPECT_EQ(Stage(s, 0).glState, 0u);
         EXPECT_EQ(Stage(s, 0).renderer, Stage(rendererGlobals.defaultShader, 0).renderer);
         EXPECT_TRUE(Stage(s, 0).doShadowFill);
         EXPECT_TRUE(Stage(s, 0).doForwardLighting);
       }},
      {"kw/onlyLightmap",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\nmap $lightmap\n}\n}\n",
       {"Skipping standalone lightmap in shader 'kw/onlyLightmap', assumed to be buggy."},
       [](const shader_t* s) { EXPECT_EQ(s->StageCount(), 0); }},
      {"kw/blend",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\nmap textures/img\nblendfunc blend\n}\n}\n",
       {},
       [](const shader_t* s) {
         // A blended stage without the depthwrite keyword: the shader sorts at BLEND0, gets no
         // pre-pass and takes no fog.
         EXPECT_EQ(s->sort, float(sortClass_t::BLEND0));
         EXPECT_EQ(Stage(s, 0).glState, kBlend);
         EXPECT_EQ(Stage(s, 0).rgbGen, colorSource_t::IDENTITY_LIGHTING);
         EXPECT_EQ(s->depthPassShader, nullptr);
         EXPECT_EQ(s->fogMode, 0);
         EXPECT_TRUE(s->noFog);
       }},
      {"kw/blendDepth",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\ndepthwrite\nmap textures/img\nblendfunc blend\n}\n}\n",
       {},
       [](const shader_t* s) {
         // The depthwrite keyword alone moves the same blend from BLEND0 to SEE_THROUGH and brings
         // a pre-pass. The stage's own state is still the bare blend, because the depth write is
         // left to the pre-pass.
         EXPECT_EQ(s->sort, float(sortClass_t::SEE_THROUGH));
         EXPECT_EQ(Stage(s, 0).glState, kBlend);
         EXPECT_NE(s->depthPassShader, nullptr);
       }},
      {"kw/opaqueBlend",
       shaderKind_t::SHADER_2D,
       "{\n{\nmap textures/img\nblendfunc GL_ONE GL_ZERO\n}\n{\nmap textures/img\nblendfunc "
       "GL_ONE , GL_ONE\n}\n{\nmap textures/img\nblendfunc add\n}\n}\n",
       {},
       [](const shader_t* s) {
         ASSERT_EQ(s->StageCount(), 3);
         // A 2D shader keeps its depth writes: it never gets a pre-pass.
         EXPECT_EQ(Stage(s, 0).glState, GLS_DEPTHMASK_TRUE);
         // The lone comma between the two factors in the script is skipped, so the second factor
         // is still read as GL_ONE.
         EXPECT_EQ(Stage(s, 1).glState, GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
         // The short form "add" must give the same bits as GL_ONE GL_ONE spelled out.
         EXPECT_EQ(Stage(s, 2).glState, Stage(s, 1).glState);
         EXPECT_EQ(s->depthPassShader, nullptr);
         // The first stage is opaque, and the two blended stages after it do not move the sort.
         EXPECT_EQ(s->sort, float(sortClass_t::OPAQUE));
       }},
      {"kw/physical",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\nstage physicalMap\nmap textures/img\n}\n}\n",
       {"deprecated Obrix stage parameter 'physicalMap' in shader 'kw/physical'",
        "Shader kw/physical has unexpected standalone physicalMap stage (ignored)"},
       [](const shader_t* s) {
         EXPECT_EQ(s->StageCount(), 0);
         // The only stage was dropped and the script gives no sort, which leaves the shader at
         // FOG.
         EXPECT_EQ(s->sort, float(sortClass_t::FOG));
       }},
      {"kw/sky",
       shaderKind_t::SHADER_3D_STATIC,
       "{\nskyParms - 0 -\nnoFog\n}\n",
       {},
       [](const shader_t* s) {
         EXPECT_TRUE(s->skyShader);
         // The script's height of 0 is replaced by 512, while the 256 in kw/skyBoxes is kept.
         EXPECT_EQ(s->skyCloudHeight, 512.0f);
         // The "-" stands for no box and gives null; a box that is named but not found gives the
         // black cube instead, as in kw/skyBoxes.
         EXPECT_EQ(s->skyOuterBox, nullptr);
         // The noFog keyword makes the difference here: the sky in kw/skyBoxes lacks it and sorts
         // at ENV_FOG.
         EXPECT_EQ(s->sort, float(sortClass_t::ENV_NOFOG));
         EXPECT_EQ(s->fogMode, 0);
         EXPECT_TRUE(rendererGlobals.hasSkybox);
         // A sky without stages still counts as a proper definition.
         EXPECT_FALSE(s->isDefault);
       }},
      {"kw/skyBoxes",
       shaderKind_t::SHADER_3D_STATIC,
       "{\nskyParms env/sky 256 env/none\n}\n",
       {"could not find cubemap 'env/none' for inner skybox in shader 'kw/skyBoxes'"},
       [](const shader_t* s) {
         ASSERT_NE(s->skyOuterBox, nullptr);
         // The outer box has its faces in the package, so the fallback cube here would mean that
         // the load failed.
         EXPECT_NE(s->skyOuterBox, rendererGlobals.blackCubeImage);
         EXPECT_EQ(s->skyInnerBox, rendererGlobals.blackCubeImage);
         EXPECT_EQ(s->skyCloudHeight, 256.0f);
         EXPECT_EQ(s->sort, float(sortClass_t::ENV_FOG));
       }},
      {"kw/sortAdditive",
       shaderKind_t::SHADER_2D,
       "{\nsort additive\n{\nmap textures/img\n}\n}\n",
       {},
       [](const shader_t* s) { EXPECT_EQ(s->sort, 16.0f); }},
      {"kw/sortNumber",
       shaderKind_t::SHADER_2D,
       "{\nsort 2.5\n{\nmap textures/img\n}\n}\n",
       {},
       [](const shader_t* s) { EXPECT_EQ(s->sort, 2.5f); }},
      {"kw/deforms",
       shaderKind_t::SHADER_3D_DYNAMIC,
       "{\ndeformVertexes autosprite\ndeformVertexes wave 0 sin 0 1 0 1\n"
       "deformVertexes normal 1 2\ndeformVertexes move 1 2 3 sin 0 1 0 1\n"
       "deformVertexes bulge 1 2 3\n{\nmap textures/img\n}\n}\n",
       {"illegal div value of 0 in deformVertexes command for shader 'kw/deforms'",
        "MAX_SHADER_DEFORMS in 'kw/deforms'",
        "unknown general shader parameter '1' in 'kw/deforms'"},
       [](const shader_t* s) {
         // Sets a mode and takes no deform slot. The wave, normal and move commands then fill the
         // three slots and bulge finds none; its leftover "1" is read as a general keyword, which
         // gives the third warning.
         EXPECT_EQ(s->autoSpriteMode, 1);
         ASSERT_EQ(s->deformCount, 3);
         EXPECT_EQ(s->deforms[0].kind, DEFORM_WAVE);
         // The script's div of 0 cannot be divided by, so after the warning the spread becomes
         // 100.
         EXPECT_EQ(s->deforms[0].spread, 100.0f);
         EXPECT_EQ(s->deforms[1].kind, DEFORM_NORMALS);
         // For "normal 1 2" the second number is the frequency.
         EXPECT_EQ(s->deforms[1].wave.frequency, 2.0f);
         EXPECT_EQ(s->deforms[2].kind, DEFORM_MOVE);
         EXPECT_EQ(s->deforms[2].moveOffset[2], 3.0f);
         EXPECT_GT(Stage(s, 0).deformVariant, 0);
         // Deformed surfaces need a pre-pass of their own.
         ASSERT_NE(s->depthPassShader, nullptr);
         EXPECT_STREQ(s->depthPassShader->name, "kw/deforms$depth");
         // This shader has no alpha test, so its pre-pass needs no colour map and draws with the
         // white image.
         EXPECT_EQ(Stage(s->depthPassShader, 0).bundles[TB_COLORMAP].images[0],
                   rendererGlobals.whiteImage);
       }},
      {"kw/cull",
       shaderKind_t::SHADER_3D_STATIC,
       "{\ncull front\nnodraw\ndpfoo 1 2\nbogus word sort 3\n{\nmap textures/img\n}\ncull "
       "back\n}\n",
       {"invalid cull parm 'front' in shader 'kw/cull'",
        "unknown DarkPlaces shader parameter 'dpfoo' in 'kw/cull'",
        "unknown general shader parameter 'bogus' in 'kw/cull'"},
       [](const shader_t* s) {
         // The invalid "front" changes nothing, and "cull back" takes effect although it comes
         // after the stage block.
         EXPECT_EQ(s->cull, faceCull_t::BACK_SIDED);
         EXPECT_EQ(s->surfaceFlags, 0x80u);
         // An unknown word discards the rest of its line, so the "sort 3" behind bogus is not
         // applied.
         EXPECT_EQ(s->sort, float(sortClass_t::OPAQUE));
         // The default shader's pre-pass does not fit a back-sided surface, so this shader gets
         // one under its own name.
         EXPECT_STREQ(s->depthPassShader->name, "kw/cull$depth");
       }},
      // The haze shows the picture behind it: a depth pre-pass would hide that.
      {"kw/heatHaze",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\nstage heatHazeMap\nmap textures/img\n}\n}\n",
       {},
       [](const shader_t* s) {
         ASSERT_EQ(s->StageCount(), 1);
         EXPECT_EQ(Stage(s, 0).type, stageKind_t::HEATHAZEMAP);
         EXPECT_EQ(s->depthPassShader, nullptr);
       }},
      {"textures/img",
       shaderKind_t::SHADER_3D_STATIC,
       "{\nimplicitMask\nsurfaceParm glass\n}\n",
       {},
       [](const shader_t* s) {
         // The script has no stage block: implicitMask makes the stage, with the shader's own name
         // as the image name.
         ASSERT_EQ(s->StageCount(), 1);
         EXPECT_EQ(Stage(s, 0).bundles[TB_COLORMAP].images[0], Image("textures/img"));
         EXPECT_EQ(s->cull, faceCull_t::TWO_SIDED);
         EXPECT_EQ(s->surfaceFlags, 0x200000u);
         // The alpha-tested pre-pass keeps the test and masks every colour.
         ASSERT_NE(s->depthPassShader, nullptr);
         EXPECT_EQ(Stage(s->depthPassShader, 0).glState,
                   kGE128 | GLS_DEPTHMASK_TRUE | GLS_COLORMASK_BITS);
         // The stage keeps the alpha test but gives up its depth write, which the pre-pass now
         // does.
         EXPECT_EQ(Stage(s, 0).glState, kGE128);
       }},
      {"kw/when",
       shaderKind_t::SHADER_2D,
       "{\nwhen damaged textures/img2\nwhen burning other\n{\nmap textures/img\n}\n}\n",
       {"unknown parameter 'burning' for 'when' in 'kw/when'"},
       [](const shader_t* s) {
         // The token list is "alpha,damaged" and slots count from 1, so damaged is slot 2. Slot 1
         // stays empty because the script has no "when alpha" line, and the unknown "burning"
         // takes no slot.
         ASSERT_NE(s->whenShaders[2].name, nullptr);
         EXPECT_STREQ(s->whenShaders[2].name, "textures/img2");
         // Looking the name up again must give the shader that the "when" line already registered,
         // not a second one.
         EXPECT_EQ(s->whenShaders[2].index,
                   R_FindShader("textures/img2", shaderKind_t::SHADER_2D, 0)->index);
         EXPECT_EQ(s->whenShaders[1].name, nullptr);
       }},
      {"kw/stageWords",
       shaderKind_t::SHADER_2D,
       "{\n{\nmap textures/img\nnormalScale 1 -1 2\nnormalFormat X -Y Z\nrgbGen const ( 1.01 "
       "0.5 -1 )\nalphaGen const 2\nSclamp\n}\n{\nmap textures/img\nnormalScale 1 1\nnormalFormat "
       "X Y\nrgbGen const ( 0.5\ntcGen lightmap\n}\n}\n",
       {"not recommended negative normalScale parm in shader 'kw/stageWords'",
        "missing normalFormat parm in shader 'kw/stageWords'",
        "missing vector element in shader 'kw/stageWords'"},
       [](const shader_t* s) {
         ASSERT_EQ(s->StageCount(), 2);
         const shaderStage_t& first = Stage(s, 0);
         // A negative scale is warned about but kept.
         EXPECT_EQ(first.normalScale[1], -1.0f);
         EXPECT_EQ(first.normalScale[2], 2.0f);
         EXPECT_EQ(first.normalFormat[1], -1);
         // Colours are scaled by 255, cut to whole numbers and clamped: 1.01 gives 255, 0.5 gives
         // 127 (from 127.5), -1 gives 0 and the alpha of 2 gives 255.
         EXPECT_EQ(first.constColor[0], 255);
         EXPECT_EQ(first.constColor[1], 127);
         EXPECT_EQ(first.constColor[2], 0);
         EXPECT_EQ(first.constColor[3], 255);
         // "Sclamp" clamps the S axis alone, so T still repeats.
         EXPECT_EQ(first.wrapS, WrapType::CLAMP);
         EXPECT_EQ(first.wrapT, WrapType::REPEAT);
         const shaderStage_t& second = Stage(s, 1);
         // The script gives two of three scales; the third keeps the 1 that ClearWorkingStage set.
         EXPECT_EQ(second.normalScale[2], 1.0f);
         // An incomplete normalFormat is dropped as a whole, so even the X that was read leaves 0.
         EXPECT_EQ(second.normalFormat[0], 0);
         // An incomplete vector, by contrast, keeps the numbers read before the missing one, here
         // 0.5.
         EXPECT_EQ(second.constColor[0], 127);
         // A style colour map drawn only with light styles shown.
         EXPECT_EQ(second.type, stageKind_t::STYLECOLORMAP);
       }},
      {"kw/specThenPhysical",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\ndiffuseMap textures/img\nspecularMap textures/img2\nphysicalMap textures/img\n}\n}\n",
       {"Supposedly you shouldn't have a physicalMap after a specularMap (in shader "
        "'kw/specThenPhysical')?",
        "unknown shader stage parameter 'textures/img' in shader 'kw/specThenPhysical'"},
       [](const shader_t* s) {
         // The refused physicalMap leaves its image name unread, and that name is then taken for a
         // stage keyword, which gives the second warning. The diffuse and specular maps still
         // collapse into one PHONG stage.
         ASSERT_EQ(s->StageCount(), 1);
         EXPECT_EQ(Stage(s, 0).type, stageKind_t::COLLAPSE_DIFFUSEMAP);
         EXPECT_EQ(Stage(s, 0).collapseKind, stageCollapse_t::PHONG);
       }},
      {"kw/anim",
       shaderKind_t::SHADER_2D,
       "{\n{\nanimMap 2 textures/img textures/img2 textures/img\n}\n{\nmap $whiteimage\n}\n{\nmap "
       "*white\n}\n}\n",
       {},
       [](const shader_t* s) {
         const textureBundle_t& bundle = Stage(s, 0).bundles[TB_COLORMAP];
         // The first number after animMap is the speed and the rest are frames. An image named
         // twice counts twice, so this is 3 and not 2.
         EXPECT_EQ(bundle.imageCount, 3);
         EXPECT_EQ(bundle.animationSpeed, 2.0f);
         EXPECT_EQ(bundle.images[1], Image("textures/img2"));
         // $whiteimage and *white are two spellings for the same built-in image.
         EXPECT_EQ(Stage(s, 1).bundles[TB_COLORMAP].images[0], rendererGlobals.whiteImage);
         EXPECT_EQ(Stage(s, 2).bundles[TB_COLORMAP].images[0], rendererGlobals.whiteImage);
       }},
      {"kw/fog",
       shaderKind_t::SHADER_3D_STATIC,
       "{\nfogParms ( 0.5 0.25 1 ) 512\nsurfaceparm fog\n}\n",
       {},
       [](const shader_t* s) {
         // Fog parameters alone make a proper definition without any stage. When they cannot be
         // read, as in kw/badFog, the shader becomes the default one.
         EXPECT_FALSE(s->isDefault);
         EXPECT_EQ(s->sort, float(sortClass_t::FOG));
         EXPECT_EQ(s->fogColor[1], 0.25f);
         EXPECT_EQ(s->fogDepthForOpaque, 512.0f);
         EXPECT_EQ(s->fogMode, 2);
         EXPECT_EQ(s->fogPassShader, rendererGlobals.fogLEShader);
       }},
      {"kw/badFog",
       shaderKind_t::SHADER_3D_STATIC,
       "{\nfogParms 0.5 512\n}\n",
       {"missing parenthesis in shader 'kw/badFog'"},
       [](const shader_t* s) { EXPECT_TRUE(s->isDefault); }},
      {"kw/decal",
       shaderKind_t::SHADER_3D_STATIC,
       "{\npolygonOffset\nportal 300\n{\nmap textures/img\n}\n}\n",
       {},
       [](const shader_t* s) {
         // The portal keyword decides the sort even though polygonOffset is set too; its number
         // becomes the range.
         EXPECT_EQ(s->sort, float(sortClass_t::PORTAL));
         EXPECT_EQ(s->portalRange, 300.0f);
         EXPECT_EQ(s->depthPassShader, nullptr);
       }},
      {"kw/badClamp",
       shaderKind_t::SHADER_2D,
       "{\n{\nclampmap textures/none\n}\n}\n",
       {"R_FindImageFile could not find 'textures/none' in shader 'kw/badClamp'"},
       [](const shader_t* s) { EXPECT_TRUE(s->isDefault); }},
      {"kw/badCube",
       shaderKind_t::SHADER_2D,
       "{\n{\ncubeMap env/none\n}\n}\n",
       {"R_FindCubeImage could not find 'env/none' in shader 'kw/badCube'"},
       [](const shader_t* s) { EXPECT_TRUE(s->isDefault); }},
      {"kw/cube",
       shaderKind_t::SHADER_2D,
       "{\n{\ncubeMap env/sky\n}\n}\n",
       {},
       [](const shader_t* s) {
         // The lookup repeats the edge clamping on both axes that a cubeMap stage loads with, so
         // it returns the same image.
         EXPECT_EQ(Stage(s, 0).bundles[TB_COLORMAP].images[0],
                   R_FindCubeImage("env/sky", {0, FilterType::DEFAULT, WrapType::EDGE_CLAMP,
                                               WrapType::EDGE_CLAMP}));
       }},
      {"kw/waveName",
       shaderKind_t::SHADER_2D,
       "{\n{\nmap textures/img\nrgbGen wave bogus 0 1 0 1\nalphaFunc GT0\n}\n}\n",
       {"invalid genfunc name 'bogus' in shader 'kw/waveName'",
        "alphaFunc 'GT0' will be replaced by 'GE128' in shader 'kw/waveName' because r_dpBlend "
        "compatibility layer is enabled"},
       [](const shader_t* s) {
         EXPECT_EQ(Stage(s, 0).rgbGen, colorSource_t::WAVE);
         // The unknown function falls back to sine, and the numbers behind it are still read: the
         // final 1 is the frequency.
         EXPECT_EQ(Stage(s, 0).rgbWaveForm.function, GF_SIN);
         EXPECT_EQ(Stage(s, 0).rgbWaveForm.frequency, 1.0f);
         // The script asks for GT0, but r_dpBlend, which SetUp switches on, turns it into GE128.
         // The mask keeps only the alpha-test bits of the state.
         EXPECT_EQ(Stage(s, 0).glState & 0x3800000u, kGE128);
         EXPECT_TRUE(s->alphaTested);
       }},
      {"kw/lightmapFirst",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\nmap $lightmap\n}\n{\nmap textures/img\nblendfunc filter\n}\n}\n",
       {},
       [](const shader_t* s) {
         // Not collapsed: both stages draw as written.
         ASSERT_EQ(s->StageCount(), 2);
         // Only the order differs from kw/lightmapped: with the light map first and the colour map
         // filtered over it, the pair is not merged.
         EXPECT_EQ(Stage(s, 0).type, stageKind_t::LIGHTMAP);
         EXPECT_EQ(Stage(s, 0).bundles[TB_COLORMAP].images[0], rendererGlobals.whiteImage);
         EXPECT_EQ(Stage(s, 1).type, stageKind_t::COLORMAP);
       }},
      {"kw/nameWithoutRoomForTheDepthSuffix-0123456789-0123456789-01234",
       shaderKind_t::SHADER_3D_STATIC,
       "{\n{\nmap textures/img\n}\n}\n",
       {"FinishShader Shader name kw/nameWithoutRoomForTheDepthSuffix-0123456789-0123456789-01234"
        "$depth length longer than MAX_QPATH 64"},
       [](const shader_t* s) {
         // The name has 63 characters and "$depth" makes it 69, over the limit of 64. No pre-pass
         // is made, so the stage must keep its own depth write, or nothing would write depth.
         EXPECT_EQ(s->depthPassShader, nullptr);
         EXPECT_EQ(Stage(s, 0).glState, GLS_DEPTHMASK_TRUE);
       }},
      {"kw/badReflection",
       shaderKind_t::SHADER_2D,
       "{\nreflectionMap env/none\n}\n",
       {"deprecated Pelmar4 standalone stage 'reflectionMap' in shader 'kw/badReflection'"},
       [](const shader_t* s) { EXPECT_FALSE(s->isDefault); }},
  };
  return cases;
}

// Joins the table's definitions and those that depend on a limit into one script file. The latter
// are written by loops, because they must go exactly one past what the registry accepts.
std::string Scripts() {
  std::string text;
  for (const Case& c : Cases()) text += std::string(c.name) + "\n" + c.definition;
  std::string stages;
  // Fifteen stages are still accepted. The sixteenth comes once as a block and once as a
  // standalone diffuseMap, because the two reach the limit by different keywords.
  for (int i = 0; i < 15; ++i) stages += "{\nmap textures/img\n}\n";
  text += "kw/sixteenStages {\n" + stages + "{\nmap textures/img\n}\n}\n";
  text += "kw/standaloneOverflow {\n" + stages + "diffuseMap textures/img\n}\n";
  text += "kw/tcMods {\n{\nmap textures/img\n";
  for (int i = 0; i < 5; ++i) text += "tcMod scroll 1 1\n";
  text += "}\n}\n";
  // Runs to kMaxVideos inclusive, so the last shader asks for one video more than there are
  // handles.
  for (int i = 0; i <= kMaxVideos; ++i) {
    text += "kw/video" + std::to_string(i) + " {\n{\nvideoMap v" + std::to_string(i) + "\n}\n}\n";
  }
  // Differs from the v3 above in case only, to show that video names are matched without regard to
  // it.
  text += "kw/videoAgain {\n{\nvideoMap V3\n}\n}\n";
  text += "kw/dp {\n{\nmap textures/a/wall.tga\n}\n}\n";
  // The same text under two names: a finished shader is found again by its name, so each light
  // mode needs one that has not been parsed yet.
  for (const char* name : {"kw/styles0", "kw/styles3"}) {
    text += std::string(name) +
            " {\n{\nmap textures/img\n}\n{\nmap $lightmap\ntcGen lightmap\nblendfunc GL_SRC_ALPHA "
            "GL_ONE\n}\n}\n";
  }
  text +=
      "kw/switchedOff {\n{\nmap textures/img\n}\n{\nstage normalMap\nnormalMap textures/img\n"
      "}\n}\n";
  return text;
}

class ShaderKeywords : public TestSupport::ShaderRegistryTest {
 protected:
  // The cvars are set here, before a test calls StartWith, so the renderer starts with both
  // compatibility layers on.
  void SetUp() override {
    TestSupport::ShaderRegistryTest::SetUp();
    Cvar_Set("r_dpMaterial", "1");
    Cvar_Set("r_dpBlend", "1");
  }
  // Cvars and renderer globals outlive a test. They are put back here, also after a failed check,
  // so that the next test starts from the same values.
  void TearDown() override {
    Cvar_Set("r_dpMaterial", "0");
    Cvar_Set("r_dpBlend", "0");
    rendererGlobals.lightMode = 0;
    TestSupport::ShaderRegistryTest::TearDown();
  }
};

// Looks each case up in one running registry, in table order, and compares the warnings and the
// finished records.
TEST_P(ShaderKeywords, ScriptsFinishAsHandWorked) {
  StartWith(Content(Scripts()));
  // Must come before the lookups: kw/when resolves its words against this list while it is parsed.
  RE_SetWhenTokens("alpha,damaged");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Without this, a warning from an earlier case could satisfy this one.
    capture_.Clear();
    const shader_t* shader = R_FindShader(c.name, c.kind, 0);
    EXPECT_STREQ(shader->name, c.name);
    for (const std::string& warning : c.warnings) {
      EXPECT_TRUE(capture_.Contains(warning)) << warning;
    }
    // The invariants of every finished shader.
    for (const shaderStage_t* stage = shader->stages; stage != shader->stagesEnd; ++stage) {
      EXPECT_TRUE(stage->active);
      EXPECT_NE(stage->renderer, nullptr);
    }
    c.check(shader);
  }
}

// Covers the limits that the table leaves out. The order matters: the videos are looked up from 0
// upwards because handles are given out in order of first use.
TEST_P(ShaderKeywords, StageLimitsVideosAndExtraMaps) {
  StartWith(Content(Scripts()));
  // Going over the stage limit is not a drop: the whole shader becomes the default one and the
  // lookup returns normally.
  for (const char* name : {"kw/sixteenStages", "kw/standaloneOverflow"}) {
    SCOPED_TRACE(name);
    capture_.Clear();
    EXPECT_TRUE(R_FindShader(name, shaderKind_t::SHADER_2D, 0)->isDefault);
    EXPECT_TRUE(capture_.Contains(std::string("too many stages in shader ") + name));
  }

  // A fifth texture modifier drops the game; the next request parses afresh.
  try {
    // The exception leaves this shader half built in the working records, with its modifiers
    // already stored.
    R_FindShader("kw/tcMods", shaderKind_t::SHADER_2D, 0);
    ADD_FAILURE() << "no drop";
  } catch (const Sys::DropErr& drop) {
    EXPECT_STREQ(drop.what(), "ERROR: too many tcMod stages in shader 'kw/tcMods'");
  }
  const shader_t* after = R_FindShader("kw/sortNumber", shaderKind_t::SHADER_2D, 0);
  EXPECT_FALSE(after->isDefault);
  // The four modifiers accepted before the drop must not show up in the next shader.
  EXPECT_EQ(after->stages[0].bundles[TB_COLORMAP].texModCount, 0);

  for (int i = 0; i < kMaxVideos; ++i) {
    std::string name = "kw/video" + std::to_string(i);
    const textureBundle_t& bundle =
        R_FindShader(name.c_str(), shaderKind_t::SHADER_2D, 0)->stages[0].bundles[TB_COLORMAP];
    EXPECT_EQ(bundle.videoHandle, i);
    EXPECT_TRUE(bundle.showsVideo);
    EXPECT_EQ(bundle.images[0], rendererGlobals.cinematicImage[i]);
  }
  // Past the last video handle the stage shows the default image.
  std::string last = "kw/video" + std::to_string(kMaxVideos);
  const textureBundle_t& none =
      R_FindShader(last.c_str(), shaderKind_t::SHADER_2D, 0)->stages[0].bundles[TB_COLORMAP];
  // With no handle left the stage has -1, so code that indexes by handle must check for it first.
  EXPECT_EQ(none.videoHandle, -1);
  EXPECT_EQ(none.images[0], rendererGlobals.defaultImage);
  // All handles are taken by now, so 3 can only come from recognising the earlier video.
  EXPECT_EQ(R_FindShader("kw/videoAgain", shaderKind_t::SHADER_2D, 0)
                ->stages[0]
                .bundles[TB_COLORMAP]
                .videoHandle,
            3);

  // Extra maps beside a colour map: the normal map (when normal mapping loads it) and the glow.
  const shader_t* dp = R_FindShader("kw/dp", shaderKind_t::SHADER_2D, 0);
  // The script names wall.tga while the package holds wall.png, so the extension must not decide
  // the lookup, nor get into the names of the extra maps.
  ASSERT_EQ(dp->StageCount(), 1);
  const shaderStage_t& stage = dp->stages[0];
  EXPECT_EQ(stage.type, stageKind_t::COLLAPSE_COLORMAP);
  EXPECT_TRUE(stage.dpMaterial);
  EXPECT_EQ(stage.bundles[TB_GLOWMAP].images[0], Image("textures/a/wall_luma"));
  // Normal mapping depends on the GL configuration the test runs on; without it no normal map is
  // loaded.
  if (glConfigExt.normalMapping) {
    EXPECT_EQ(stage.bundles[TB_NORMALMAP].images[0], Image("textures/a/wall_norm"));
    EXPECT_EQ(stage.normalFormat[1], 1);
  }
}

// The same two stages give two in mode 3 and one in mode 0, where the light-style stage is
// dropped.
TEST_P(ShaderKeywords, LightStylesDrawOnlyInLightMapMode) {
  StartWith(Content(Scripts()));
  for (int lightMode : {0, 3}) {
    SCOPED_TRACE(lightMode);
    // Set before the lookup, since the choice is made while the shader is built and stays in the
    // finished record.
    rendererGlobals.lightMode = lightMode;
    std::string name = "kw/styles" + std::to_string(lightMode);
    const shader_t* shader = R_FindShader(name.c_str(), shaderKind_t::SHADER_3D_STATIC, 0);
    ASSERT_EQ(shader->StageCount(), lightMode == 3 ? 2 : 1);
    if (lightMode == 3) {
      EXPECT_EQ(shader->stages[1].type, stageKind_t::STYLELIGHTMAP);
    }
  }
}

// A switched-off map kind must not make the shader fail: loading it counts as success, and the
// stage is dropped later for want of an image.
TEST_P(ShaderKeywords, SwitchedOffFeaturesLoadNothing) {
  StartWith(Content(Scripts()));
  // The flags are changed only around the one lookup and then put back, so the rest of the test
  // and the shutdown see the real configuration.
  bool normal = glConfigExt.normalMapping, relief = glConfigExt.reliefMapping;
  glConfigExt.normalMapping = glConfigExt.reliefMapping = false;
  const shader_t* shader = R_FindShader("kw/switchedOff", shaderKind_t::SHADER_2D, 0);
  glConfigExt.normalMapping = normal;
  glConfigExt.reliefMapping = relief;
  EXPECT_FALSE(shader->isDefault);
  // The normal-map stage parsed but had no image to draw.
  EXPECT_TRUE(capture_.Contains("Shader kw/switchedOff has a normalMap stage with no image"));
  EXPECT_EQ(shader->StageCount(), 1);
}

// When no shader can be added, lookups hand out the default shader itself. Anything written to the
// result while finishing the wanted shader would then change the look of all shaders that fell
// back to it.
TEST_P(ShaderKeywords, TheDefaultShaderStaysAsItIsAtTheShaderLimit) {
  StartWith(Content(Scripts()));
  const shader_t before = *rendererGlobals.defaultShader;
  // Copying shader_t copies the pointer to the stages, not the stages, so the first one is saved
  // by value; otherwise it would be compared with itself.
  const shaderStage_t stageBefore = before.stages[0];
  image_t* image = Image("textures/img");
  // Each name contains the current count, so each call registers a new shader and raises the
  // count. A call that added nothing would keep this loop running for good.
  while (shaderArrays.count < kMaxShaders) {
    std::string name = "gfx/many" + std::to_string(shaderArrays.count);
    RE_RegisterShaderFromImage(name.c_str(), image);
  }
  // A demanding choice for the full table: this shader would set deforms, a sort and a pre-pass of
  // its own.
  EXPECT_EQ(R_FindShader("kw/deforms", shaderKind_t::SHADER_3D_STATIC, 0),
            rendererGlobals.defaultShader);
  const shader_t& after = *rendererGlobals.defaultShader;
  EXPECT_EQ(after.depthPassShader, before.depthPassShader);
  EXPECT_EQ(after.fogPassShader, before.fogPassShader);
  EXPECT_EQ(after.stages[0].glState, stageBefore.glState);
  EXPECT_EQ(after.whenShaders[0].index, before.whenShaders[0].index);
  EXPECT_EQ(after.sort, before.sort);
}

// Runs the package that the build produces instead of scripts written here, so it depends on that
// package being built first.
TEST_P(ShaderKeywords, TheDemoScriptFinishesWithoutWarnings) {
  StartWithPackage(std::string(CORVEX_BINARY_DIR) + "/pkg/testgame_0.1.cvk", "testgame", "0.1");
  // A failed ASSERT in the helper returns from the helper only; without this check the lookups
  // would run on a renderer that did not start.
  if (HasFatalFailure()) return;
  struct Expected {
    const char* name;
    float sort;
    int stages;
  };
  // Fog and sky have no stages, yet must not be taken for default shaders.
  const Expected shaders[] = {
      {"textures/corvex/wall", float(sortClass_t::OPAQUE), 1},
      {"textures/corvex/curve", float(sortClass_t::OPAQUE), 1},
      {"textures/corvex/soup", float(sortClass_t::OPAQUE), 1},
      {"textures/corvex/fog", float(sortClass_t::FOG), 0},
      {"textures/corvex/sky", float(sortClass_t::ENV_NOFOG), 0},
      {"textures/corvex/window", float(sortClass_t::BLEND0), 1},
      {"textures/corvex/flame", float(sortClass_t::BLEND0), 1},
  };
  for (const Expected& expected : shaders) {
    SCOPED_TRACE(expected.name);
    const shader_t* shader = R_FindShader(expected.name, shaderKind_t::SHADER_3D_STATIC, 0);
    EXPECT_FALSE(shader->isDefault);
    EXPECT_EQ(shader->sort, expected.sort);
    EXPECT_EQ(shader->StageCount(), expected.stages);
  }
  EXPECT_EQ(R_FindShader("textures/corvex/wall", shaderKind_t::SHADER_3D_STATIC, 0)->stages[0].type,
            stageKind_t::DIFFUSEMAP);
  EXPECT_EQ(
      R_FindShader("textures/corvex/flame", shaderKind_t::SHADER_3D_STATIC, 0)->autoSpriteMode, 1);
  // The black cube is what a missing box falls back to, so any other value shows that the faces
  // were found.
  EXPECT_NE(R_FindShader("textures/corvex/sky", shaderKind_t::SHADER_3D_STATIC, 0)->skyOuterBox,
            rendererGlobals.blackCubeImage);
  for (shader_t* light :
       {rendererGlobals.defaultPointLightShader, rendererGlobals.defaultProjectedLightShader,
        rendererGlobals.defaultDynamicLightShader}) {
    EXPECT_FALSE(light->isDefault) << light->name;
  }
  // What the shader and image code warns with.
  for (const char* warning : {"could not find", "Couldn't", "unknown", "missing par", "deprecated",
                              "Bad shader file", "no image", "Shader ", "R_Find"}) {
    // The log is not cleared in this test, so messages from starting the renderer are searched as
    // well as those from the lookups.
    for (const std::string& line : capture_.Lines()) {
      EXPECT_EQ(line.find(warning), std::string::npos) << line;
    }
  }
}

// Runs with the parameter false only, which the fixture turns into r_smp 0 and ThreadName into
// "MainThread".
INSTANTIATE_TEST_SUITE_P(Threads, ShaderKeywords, ::testing::Values(false),
                         TestSupport::ThreadName);

}  // namespace
