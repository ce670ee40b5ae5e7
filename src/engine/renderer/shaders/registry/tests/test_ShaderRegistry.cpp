/*
 * Exercises shader registration through the renderer's own functions, using a small zip of images
 * and scripts built by one helper. Each test starts the registry on that content, asks for shaders
 * by name, kind, image or raw pixels, then checks the returned records against the global arrays
 * and the captured log text. Because records and log text build up within a test, the order of
 * calls matters: a later lookup finds what an earlier one made, and the log is cleared where a
 * message must come from what follows. The whole suite runs twice, once for each value of its
 * boolean parameter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/DynamicShaders.h"
#include "engine/renderer/shaders/registry/GeneratedTexture.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using TestSupport::SolidPng;

// With its terminator this name fills exactly 64 bytes, the limit quoted in the registry's
// warning. Adding one character gives the shortest name that is refused.
const std::string kLongName(63, 'n');

// The names are chosen to collide. `shared` is defined in both scripts and `textures/twice` twice
// in one script, each time with a different sort, so the sort of the result tells which definition
// won. b.shader stands before a.shader here and its `shared` still wins, so precedence does not
// come from the order of this list.
std::vector<FsTest::ZipMember> Content() {
  std::string png = SolidPng(4, 4, 200);
  return {
      {"textures/img.png", png},
      {"textures/img2.png", SolidPng(2, 2, 10)},
      {"textures/nomip.png", png},
      {"textures/fit.png", png},
      {"textures/sprite.png", png},
      {"textures/lamp.png", png},
      {"scripts/b.shader", "shared { sort 7\n{\nmap textures/img2\n}\n}\n"},
      {"scripts/a.shader",
       "textures/scripted { {\nmap textures/img\n} }\n"
       "textures/empty { }\n"
       "textures/badmap { {\nmap textures/missing\n} }\n"
       "shared { {\nmap textures/img\n} }\n"
       "textures/sort5 { sort 5 {\nmap textures/img\n} }\n"
       "textures/sort3 { sort seeThrough {\nmap textures/img\n} }\n"
       "textures/twice { {\nmap textures/img\n} }\n"
       "textures/twice { sort 9 {\nmap textures/img\n} }\n" +
           kLongName + " { {\nmap textures/img\n} }\n"},
  };
}

using ShaderRegistry = TestSupport::ShaderRegistryTest;

// Null has two meanings here: the shader has no stages, or its first stage has no colour map
// image. Tests that expect null from a stage therefore assert the stage count first.
const image_t* FirstImage(const shader_t* shader) {
  return shader->StageCount() > 0 ? shader->stages[0].bundles[TB_COLORMAP].images[0] : nullptr;
}

TEST_P(ShaderRegistry, StartUpMakesTheInternalAndDefaultLightShaders) {
  StartWith(Content());
  ASSERT_GE(shaderArrays.count, 6);
  // The default shader has to own handle 0, because registration reports failure by returning 0
  // and a caller that draws with that handle anyway then gets the default shader.
  shader_t* defaultShader = shaderArrays.byHandle[0];
  EXPECT_EQ(defaultShader, rendererGlobals.defaultShader);
  EXPECT_STREQ(defaultShader->name, "<default>");
  EXPECT_EQ(defaultShader->type, shaderKind_t::SHADER_3D_DYNAMIC);
  EXPECT_TRUE(defaultShader->noFog);
  ASSERT_EQ(defaultShader->StageCount(), 1);
  EXPECT_EQ(defaultShader->stages[0].type, stageKind_t::DIFFUSEMAP);
  EXPECT_EQ(FirstImage(defaultShader), rendererGlobals.defaultImage);
  // Its depth pre-pass writes depth instead, a plain white stage with every colour masked.
  EXPECT_EQ(defaultShader->stages[0].glState, 0u);
  const shader_t* depth = defaultShader->depthPassShader;
  ASSERT_NE(depth, nullptr);
  EXPECT_STREQ(depth->name, "<default>$depth");
  EXPECT_EQ(depth->sort, float(sortClass_t::DEPTH));
  ASSERT_EQ(depth->StageCount(), 1);
  EXPECT_EQ(depth->stages[0].glState, GLS_DEPTHMASK_TRUE | GLS_COLORMASK_BITS);
  EXPECT_EQ(FirstImage(depth), rendererGlobals.whiteImage);

  struct Fog {
    shader_t* shader;
    const char* name;
    uint32_t glState;
  };
  // The two expected states differ in one bit, 0x200000, which only the equal variant carries.
  for (const Fog& fog : {Fog{rendererGlobals.fogEqualShader, "<fogEqual>", 0x204010u},
                         Fog{rendererGlobals.fogLEShader, "<fogLE>", 0x4010u}}) {
    SCOPED_TRACE(fog.name);
    ASSERT_NE(fog.shader, nullptr);
    EXPECT_STREQ(fog.shader->name, fog.name);
    EXPECT_EQ(fog.shader->sort, 9.0f);
    ASSERT_EQ(fog.shader->StageCount(), 1);
    EXPECT_EQ(fog.shader->stages[0].type, stageKind_t::FOGMAP);
    EXPECT_EQ(fog.shader->stages[0].glState, fog.glState);
    // A stage is known to exist at this point, so null means that the fog stage names no image of
    // its own.
    EXPECT_EQ(FirstImage(fog.shader), nullptr);
    // Built on what the default shader left.
    EXPECT_TRUE(fog.shader->noFog);
  }
  // The test archive holds no light images, so these lights come out as default shaders. They must
  // still exist and keep the light kind.
  for (shader_t* light :
       {rendererGlobals.defaultPointLightShader, rendererGlobals.defaultProjectedLightShader,
        rendererGlobals.defaultDynamicLightShader}) {
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->isDefault) << light->name;
    EXPECT_EQ(light->type, shaderKind_t::SHADER_LIGHT);
  }
  // StartWith logs these messages itself, so the capture must not be cleared between the start and
  // these checks.
  EXPECT_TRUE(capture_.Contains("Couldn't find image file 'lights/defaultPointLight'"));
  EXPECT_TRUE(capture_.Contains("----- CreateInternalShaders -----"));
  EXPECT_TRUE(capture_.Contains("----- CreateExternalShaders -----"));
}

TEST_P(ShaderRegistry, LookupsFollowNameKindAndScriptPrecedence) {
  StartWith(Content());
  // The script defines the name without an extension; the lookup drops `.tga` before matching, and
  // the stored name has none either.
  shader_t* scripted = R_FindShader("textures/scripted.tga", shaderKind_t::SHADER_2D, 0);
  EXPECT_STREQ(scripted->name, "textures/scripted");
  EXPECT_FALSE(scripted->isDefault);
  // Comparing pointers is enough because asking for an image already loaded returns the same
  // record.
  EXPECT_EQ(FirstImage(scripted), R_FindImageFile("textures/img", {}));
  EXPECT_EQ(R_FindShader("TEXTURES/SCRIPTED", shaderKind_t::SHADER_2D, 0), scripted);
  // The kind is part of a shader's identity: the same name asked for as a static 3D shader gives a
  // second record beside the 2D one.
  shader_t* world = R_FindShader("textures/scripted", shaderKind_t::SHADER_3D_STATIC, 0);
  EXPECT_NE(world, scripted);
  EXPECT_STREQ(world->name, "textures/scripted");
  // This lookup takes no kind. Of the two records with this name it returns the one made last,
  // here the static 3D shader.
  EXPECT_EQ(R_FindShaderByName("textures/scripted.jpg"), world);
  EXPECT_EQ(R_FindShaderByName("textures/unknown"), rendererGlobals.defaultShader);

  // The file listed last wins; inside a file the first definition.
  shader_t* shared = R_FindShader("shared", shaderKind_t::SHADER_2D, 0);
  EXPECT_EQ(shared->sort, 7.0f);
  EXPECT_EQ(FirstImage(shared), R_FindImageFile("textures/img2", {}));
  // The second definition asks for sort 9, so an opaque sort proves that the first one was used.
  EXPECT_EQ(R_FindShader("textures/twice", shaderKind_t::SHADER_2D, 0)->sort,
            float(sortClass_t::OPAQUE));

  // A default shader of a name stands for every kind.
  shader_t* empty = R_FindShader("textures/empty", shaderKind_t::SHADER_2D, 0);
  EXPECT_TRUE(empty->isDefault);
  EXPECT_EQ(R_FindShader("textures/empty", shaderKind_t::SHADER_3D_STATIC, 0), empty);
  // Registration turns a shader marked as default into handle 0, so callers can test for failure
  // without looking at the record.
  EXPECT_EQ(RE_RegisterShader("textures/empty", 0), 0);
  EXPECT_TRUE(R_FindShader("textures/badmap", shaderKind_t::SHADER_2D, 0)->isDefault);
  EXPECT_TRUE(
      capture_.Contains("R_FindImageFile could not find image 'textures/missing' in shader "
                        "'textures/badmap'"));

  EXPECT_EQ(R_FindShader("", shaderKind_t::SHADER_2D, 0), rendererGlobals.defaultShader);
  // Start-up has already logged missing images, so the log is emptied to tie the next message to
  // this lookup. That message keeps the extension as the caller wrote it.
  capture_.Clear();
  EXPECT_TRUE(R_FindShader("textures/nothere.jpg", shaderKind_t::SHADER_2D, 0)->isDefault);
  EXPECT_TRUE(capture_.Contains("Couldn't find image file 'textures/nothere.jpg'"));
}

TEST_P(ShaderRegistry, ImageShadersOfEveryKind) {
  StartWith(Content());
  // No script defines this name, so each shader below is built from the image alone, and all three
  // kinds must share this one image record.
  const image_t* image = R_FindImageFile("textures/img", {});
  struct Case {
    shaderKind_t kind;
    stageKind_t type;
    colorSource_t rgbGen;
    alphaSource_t alphaGen;
    uint32_t glState;
    faceCull_t cull;
  };
  // The 3D shaders leave their depth writes to their depth pre-pass companions.
  const Case cases[] = {
      {shaderKind_t::SHADER_2D, stageKind_t::COLORMAP, colorSource_t::VERTEX, alphaSource_t::VERTEX,
       0x4010, faceCull_t::TWO_SIDED},
      {shaderKind_t::SHADER_3D_DYNAMIC, stageKind_t::COLLAPSE_DIFFUSEMAP,
       colorSource_t::IDENTITY_LIGHTING, alphaSource_t::IDENTITY, 0, faceCull_t::FRONT_SIDED},
      {shaderKind_t::SHADER_3D_STATIC, stageKind_t::COLLAPSE_DIFFUSEMAP, colorSource_t::IDENTITY,
       alphaSource_t::IDENTITY, 0, faceCull_t::FRONT_SIDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    shader_t* shader = R_FindShader("textures/img", c.kind, 0);
    EXPECT_FALSE(shader->isDefault);
    EXPECT_EQ(shader->type, c.kind);
    EXPECT_EQ(shader->cull, c.cull);
    ASSERT_EQ(shader->StageCount(), 1);
    EXPECT_EQ(shader->stages[0].type, c.type);
    EXPECT_EQ(shader->stages[0].rgbGen, c.rgbGen);
    EXPECT_EQ(shader->stages[0].alphaGen, c.alphaGen);
    EXPECT_EQ(shader->stages[0].glState, c.glState);
    EXPECT_EQ(FirstImage(shader), image);
  }
  qhandle_t light = RE_RegisterShader("textures/lamp", ShaderFlags::Light);
  ASSERT_NE(light, 0);
  const shader_t* lamp = R_GetShaderByHandle(light);
  EXPECT_EQ(lamp->type, shaderKind_t::SHADER_LIGHT);
  // Attenuation stages are kept only for the legacy real-time light renderer.
  if (!glConfigExt.realtimeLighting || r_realtimeLightingRenderer.Get() != 0) {
    // The light keeps a valid handle even without stages. Returning here limits the two-stage
    // checks to runs where real-time lighting is available and the renderer setting is 0.
    EXPECT_EQ(lamp->StageCount(), 0);
    return;
  }
  ASSERT_EQ(lamp->StageCount(), 2);
  EXPECT_EQ(lamp->stages[0].type, stageKind_t::ATTENUATIONMAP_XZ);
  // The first stage takes the no-falloff image; the image the light was registered with goes to
  // the second stage, which FirstImage does not reach.
  EXPECT_EQ(FirstImage(lamp), rendererGlobals.noFalloffImage);
  EXPECT_EQ(lamp->stages[1].type, stageKind_t::ATTENUATIONMAP_XY);
  EXPECT_EQ(lamp->stages[1].bundles[0].images[0], R_FindImageFile("textures/lamp", {}));
  EXPECT_EQ(lamp->stages[1].glState, GLS_DEPTHMASK_TRUE);
}

TEST_P(ShaderRegistry, RegistrationFlagsReachTheShaderAndItsImage) {
  StartWith(Content());
  const shader_t* nomip = R_FindShader("textures/nomip", shaderKind_t::SHADER_2D, 0x4 | 0x100);
  EXPECT_TRUE(nomip->noPicMip);
  // The whole flag word is stored, 0x4 | 0x100 = 0x104, and not just the bits that set a field on
  // the shader.
  EXPECT_EQ(nomip->whenShaders[0].index, 0x104);
  EXPECT_NE(FirstImage(nomip)->flags & ImageFlags::NoPicmip, 0u);

  const shader_t* fit = R_FindShader("textures/fit", shaderKind_t::SHADER_2D, 0x8);
  EXPECT_TRUE(fit->fitScreen);
  const image_t* fitImage = FirstImage(fit);
  EXPECT_NE(fitImage->flags & ImageFlags::FitScreen, 0u);
  // Fitting to the screen brings linear filtering and clamping with it but must not switch on the
  // no-picmip flag.
  EXPECT_EQ(fitImage->flags & ImageFlags::NoPicmip, 0u);
  EXPECT_EQ(fitImage->filter, FilterType::LINEAR);
  EXPECT_EQ(fitImage->wrapS, WrapType::CLAMP);
  EXPECT_EQ(fitImage->wrapT, WrapType::CLAMP);

  const shader_t* sprite = R_FindShader("textures/sprite", shaderKind_t::SHADER_3D_DYNAMIC, 0x40);
  EXPECT_TRUE(sprite->spriteFacesView);
  EXPECT_FALSE(sprite->noPicMip);
  EXPECT_EQ(sprite->whenShaders[0].index, 0x40);
}

TEST_P(ShaderRegistry, HandlesNamesAndRemapping) {
  StartWith(Content());
  capture_.Clear();
  // Handles run from 0 to count - 1, so the count itself is the first one out of range. It and
  // negative handles fall back to the default shader.
  EXPECT_EQ(R_GetShaderByHandle(shaderArrays.count), rendererGlobals.defaultShader);
  EXPECT_STREQ(RE_GetShaderName(-5), "<default>");
  EXPECT_TRUE(capture_.Contains("R_GetShaderByHandle: out of range hShader '-5'"));

  qhandle_t longest = RE_RegisterShader(kLongName.c_str(), 0);
  EXPECT_NE(longest, 0);
  EXPECT_EQ(RE_GetShaderName(longest), kLongName);
  std::string tooLong = kLongName + "x";
  EXPECT_EQ(RE_RegisterShader(tooLong.c_str(), 0), 0);
  EXPECT_TRUE(capture_.Contains("RE_RegisterShader Shader name " + tooLong +
                                " length longer than MAX_QPATH 64"));

  // Creation order matters for the remaps below: the static 3D shader is made after the 2D one and
  // so is the newest of the name.
  shader_t* flat = R_FindShader("textures/scripted", shaderKind_t::SHADER_2D, 0);
  shader_t* world = R_FindShader("textures/scripted", shaderKind_t::SHADER_3D_STATIC, 0);
  shader_t* shared = R_FindShader("shared", shaderKind_t::SHADER_2D, 0);
  // A remap reaches every kind registered under the old name, and the extension is ignored as in
  // lookups.
  R_RemapShader("textures/scripted.tga", "shared", "17");
  EXPECT_EQ(flat->remapTarget, shared);
  EXPECT_EQ(world->remapTarget, shared);
  // The new shader is the newest of the name: it draws as itself, the other as it.
  R_RemapShader("textures/scripted", "textures/scripted", "0");
  EXPECT_EQ(world->remapTarget, nullptr);
  EXPECT_EQ(flat->remapTarget, world);
  R_RemapShader("textures/none", "shared", "0");
  EXPECT_TRUE(capture_.Contains("R_RemapShader: shader textures/none not found"));
  R_RemapShader("shared", "textures/none2", "0");
  EXPECT_TRUE(capture_.Contains("R_RemapShader: new shader textures/none2 not found"));
  // Set directly on the record so that the two shaders disagree; the next remap must then be
  // refused.
  shared->autoSpriteMode = 1;
  R_RemapShader("textures/scripted", "shared", "0");
  EXPECT_TRUE(capture_.Contains(
      "R_RemapShader: shaders textures/scripted and shared have different autoSprite modes"));
  // A refused remap leaves the earlier target in place instead of clearing it.
  EXPECT_EQ(flat->remapTarget, world);
}

TEST_P(ShaderRegistry, TheSortedArrayKeepsCreationOrderForEqualSorts) {
  StartWith(Content());
  // `seeThrough` gives textures/sort3 a sort of 7, the same as `shared`, so these names include a
  // real tie. textures/sort3 is created first and must come first in the sorted array.
  for (const char* name : {"textures/sort5", "textures/scripted", "textures/sort3", "shared"}) {
    R_FindShader(name, shaderKind_t::SHADER_2D, 0);
  }
  for (int i = 0; i < shaderArrays.count; ++i) {
    SCOPED_TRACE(i);
    const shader_t* shader = shaderArrays.sorted[std::size_t(i)];
    // Each shader records its own place in the sorted array, so inserting one in the middle has to
    // renumber those behind it.
    EXPECT_EQ(shader->sortedPosition, i);
    if (i == 0) continue;
    const shader_t* before = shaderArrays.sorted[std::size_t(i - 1)];
    EXPECT_LE(before->sort, shader->sort);
    if (before->sort == shader->sort) {
      EXPECT_LT(before->index, shader->index);
    }
  }
  EXPECT_EQ(R_FindShader("textures/sort3", shaderKind_t::SHADER_2D, 0)->sort, 7.0f);
}

TEST_P(ShaderRegistry, ShadersFromImagesAndGeneratedTextures) {
  StartWith(Content());
  image_t* image = R_FindImageFile("textures/img2", {});
  qhandle_t fromImage = RE_RegisterShaderFromImage("gfx/picture.png", image);
  const shader_t* shader = R_GetShaderByHandle(fromImage);
  // Unlike names passed to R_FindShader, this one keeps its extension.
  EXPECT_STREQ(shader->name, "gfx/picture.png");
  EXPECT_EQ(shader->type, shaderKind_t::SHADER_2D);
  EXPECT_EQ(shader->cull, faceCull_t::TWO_SIDED);
  EXPECT_EQ(shader->stages[0].glState, 0x4010u);
  EXPECT_EQ(FirstImage(shader), image);
  // The existing shader is found without regard to case before the image is needed, so a null
  // image does no harm here.
  EXPECT_EQ(RE_RegisterShaderFromImage("GFX/PICTURE.PNG", nullptr), fromImage);
  // A 2D or default shader of the name is taken as it is; one of another kind is not.
  qhandle_t scripted = R_FindShader("textures/scripted", shaderKind_t::SHADER_2D, 0)->index;
  EXPECT_EQ(RE_RegisterShaderFromImage("textures/scripted", image), scripted);
  EXPECT_EQ(RE_RegisterShaderFromImage("textures/empty", image),
            R_FindShader("textures/empty", shaderKind_t::SHADER_2D, 0)->index);
  shader_t* world = R_FindShader("textures/img", shaderKind_t::SHADER_3D_STATIC, 0);
  EXPECT_NE(RE_RegisterShaderFromImage("textures/img", image), world->index);

  // Four bytes for each of 2 x 3 pixels make 24 bytes; those not listed are zero.
  const uint8_t pixels[2 * 3 * 4] = {255, 0, 0, 255};
  qhandle_t generated = RE_GenerateTexture(pixels, sizeof(pixels), 2, 3);
  ASSERT_NE(generated, 0);
  const shader_t* rocket = R_GetShaderByHandle(generated);
  EXPECT_EQ(std::string(rocket->name).rfind("rocket", 0), 0u);
  const image_t* picture = FirstImage(rocket);
  ASSERT_NE(picture, nullptr);
  // The image and the shader share one generated name, and a second call with the same pixels must
  // still produce a new handle.
  EXPECT_STREQ(picture->name, rocket->name);
  EXPECT_EQ(picture->width, 2);
  EXPECT_EQ(picture->height, 3);
  EXPECT_NE(picture->flags & ImageFlags::NoPicmip, 0u);
  EXPECT_EQ(picture->filter, FilterType::LINEAR);
  EXPECT_EQ(picture->wrapS, WrapType::CLAMP);
  EXPECT_NE(RE_GenerateTexture(pixels, sizeof(pixels), 2, 3), generated);

  struct Bad {
    std::size_t length;
    int width, height;
    const char* warning;
  };
  // Each row reaches a different check. -2 x -3 x 4 is 24, which matches the bytes given, so the
  // sides must be tested one by one and not by their product. 65535 is the largest side allowed,
  // and 65535 x 65535 x 4 = 17179344900 does not fit in 32 bits, so the size must be computed in a
  // wider type.
  const Bad bad[] = {
      {0, 0, 16, "RE_GenerateTexture: image size 0x16 is 0"},
      {sizeof(pixels), -2, -3, "image size -2x-3 is out of range"},
      {sizeof(pixels), 65536, 1, "image size 65536x1 is out of range"},
      {sizeof(pixels) - 1, 2, 3, "23 bytes given for a 2x3 image"},
      {sizeof(pixels), 65535, 65535, "24 bytes given for a 65535x65535 image"},
  };
  // Counted before the bad calls, because a rejected texture must leave neither an image nor a
  // shader behind.
  std::size_t images = rendererGlobals.images.size();
  int shaders = shaderArrays.count;
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.warning);
    EXPECT_EQ(RE_GenerateTexture(pixels, b.length, b.width, b.height), 0);
    EXPECT_TRUE(capture_.Contains(b.warning));
  }
  EXPECT_EQ(rendererGlobals.images.size(), images);
  EXPECT_EQ(shaderArrays.count, shaders);
}

TEST_P(ShaderRegistry, TheRegistryHoldsAtMost4096Shaders) {
  StartWith(Content());
  image_t* image = R_FindImageFile("textures/img", {});
  while (shaderArrays.count < kMaxShaders) {
    // Using the current count keeps every name new, so each pass adds a shader and the loop ends.
    // A zero handle stops the test at once.
    std::string name = "gfx/many" + std::to_string(shaderArrays.count);
    ASSERT_NE(RE_RegisterShaderFromImage(name.c_str(), image), 0);
  }
  capture_.Clear();
  EXPECT_EQ(RE_RegisterShaderFromImage("gfx/onetoomany", image), 0);
  EXPECT_TRUE(capture_.Contains("MakeShaderPermanent - MAX_SHADERS hit"));
  EXPECT_EQ(shaderArrays.count, kMaxShaders);
  EXPECT_EQ(R_GetShaderByHandle(kMaxShaders - 1)->index, kMaxShaders - 1);
}

TEST_P(ShaderRegistry, DynamicShadersAndWhenTokens) {
  StartWith(Content());
  EXPECT_EQ(RE_LoadDynamicShader("one", "one { }"), 1);
  EXPECT_EQ(RE_LoadDynamicShader("two", "two { }"), 1);
  EXPECT_EQ(RE_LoadDynamicShader("three", "three { }"), 1);
  // Names are compared without regard to case, so this is a duplicate of `two` and the first text
  // stays.
  EXPECT_EQ(RE_LoadDynamicShader("TWO", "two { again }"), 0);
  EXPECT_TRUE(capture_.Contains("RE_LoadDynamicShader shader TWO already exists!"));
  EXPECT_EQ(RE_LoadDynamicShader("four", ""), 0);
  EXPECT_TRUE(capture_.Contains("RE_LoadDynamicShader new shader four has NULL shadertext!"));
  EXPECT_EQ(RE_LoadDynamicShader(nullptr, "text"), 0);
  EXPECT_EQ(RE_LoadDynamicShader(kLongName.c_str(), "x { }"), 1);
  EXPECT_EQ(RE_LoadDynamicShader((kLongName + "x").c_str(), "x { }"), 0);
  // A name with null text removes that shader. Four were accepted, `one`, `two`, `three` and the
  // 63-character name, so three remain.
  EXPECT_EQ(RE_LoadDynamicShader("one", nullptr), 1);
  EXPECT_EQ(R_DynamicShaderCount(), 3);
  // Once removed, a name can be added again. The call after it, with both arguments null, empties
  // the whole list.
  EXPECT_EQ(RE_LoadDynamicShader("one", "one { }"), 1);
  EXPECT_EQ(RE_LoadDynamicShader(nullptr, nullptr), 1);
  EXPECT_EQ(R_DynamicShaderCount(), 0);

  RE_SetWhenTokens("alien,human,,spectator");
  const char* tokens = R_WhenTokens();
  // Commas become terminators, and the empty token stays as an empty string, so later tokens keep
  // their positions. The lengths are given because a plain string would stop at the first zero. Of
  // the 24 bytes, 22 come from the list and two are the zeros that end it.
  EXPECT_EQ(std::string(tokens, 24), std::string("alien\0human\0\0spectator\0", 24));
  std::string longList(5000, 'a');
  RE_SetWhenTokens(longList.c_str());
  tokens = R_WhenTokens();
  // An overlong list is cut so that the last two bytes of the buffer stay zero: one ends the last
  // token, the other ends the list.
  EXPECT_EQ(std::strlen(tokens), std::size_t(kWhenTokensSize - 2));
  EXPECT_EQ(tokens[kWhenTokensSize - 1], '\0');
}

INSTANTIATE_TEST_SUITE_P(Threads, ShaderRegistry, ::testing::Bool(), TestSupport::ThreadName);

}  // namespace
