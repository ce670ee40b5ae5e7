// The shadow maps of one light rendered on the back end after a view of a map-writer room with a
// pillar, read back: the pillar in an omni light's cube, a projective light's map and the sun's;
// cube-side masks, a restricted light's clip maps, the sun's splits and their crop, the blur an
// inverse light does without, and the trace lines of each side and interaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "ModelDescription.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/view/LightEntitySetup.h"
#include "engine/renderer/backend/view/ShadowMapDebug.h"
#include "engine/renderer/backend/view/ShadowMaps.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

constexpr float kRadius = 400;
// The light beside the pillar, which stands at the room's centre; the camera behind it.
constexpr vec3_t kLight = {-128, 0, 64};
constexpr vec3_t kEye = {-240, 0, 128};
constexpr int kMapSize = 64;
constexpr float kCleared = 1;
constexpr float kSentinel = 0.25f;

// A square of 40 units in the model's y-z plane, seen from both sides.
std::string QuadModel() {
  ModelWriter::Surface quad{"quad", "models/quad", {}, {{0, 1, 2}, {0, 2, 3}}};
  const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
  for (const auto& c : corners) {
    quad.vertices.push_back({0, 0, {ModelWriter::Vec3{0, c[0], c[1]}}});
  }
  ModelWriter::ModelDescription model;
  model.name = "quad";
  model.surfaces.push_back(quad);
  return ModelWriter::WriteMd3(model);
}

std::vector<FsTest::ZipMember> RoomMembers() {
  MapWriter::MapDescription room;
  room.rooms.push_back({{{-256, -256, 0}, {256, 256, 256}}, 0, "textures/shadow/wall"});
  room.solids.push_back({{{-16, -16, 0}, {16, 16, 128}}, "textures/shadow/wall"});
  room.ambient = MapWriter::Vec3{0.1f, 0.1f, 0.1f};
  return {
      {"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
      {"scripts/shadow.shader",
       "textures/shadow/wall { {\ndiffuseMap textures/white\n} }\n"
       "models/quad { cull none {\ndiffuseMap textures/white\n} }\n"},
      {"models/quad.md3", QuadModel()},
      {"maps/room.bsp", MapWriter::WriteBsp(room)},
  };
}

// Where a world direction from the light reads a cube map: face, then s and t in 0..1.
struct CubeTexel {
  int face;
  float s, t;
};
CubeTexel CubeTexelOf(const vec3_t d) {
  const float ax = std::abs(d[0]), ay = std::abs(d[1]), az = std::abs(d[2]);
  if (ax >= ay && ax >= az) {
    return d[0] > 0 ? CubeTexel{0, (-d[2] / ax + 1) / 2, (-d[1] / ax + 1) / 2}
                    : CubeTexel{1, (d[2] / ax + 1) / 2, (-d[1] / ax + 1) / 2};
  }
  if (ay >= az) {
    return d[1] > 0 ? CubeTexel{2, (d[0] / ay + 1) / 2, (d[2] / ay + 1) / 2}
                    : CubeTexel{3, (d[0] / ay + 1) / 2, (-d[2] / ay + 1) / 2};
  }
  return d[2] > 0 ? CubeTexel{4, (d[0] / az + 1) / 2, (-d[1] / az + 1) / 2}
                  : CubeTexel{5, (-d[0] / az + 1) / 2, (-d[1] / az + 1) / 2};
}

// The first channel of a map, rows from the bottom.
struct MapTexels {
  int size = 0;
  std::vector<float> texels;
  float At(float s, float t) const {
    const int x = std::clamp(int(s * float(size)), 0, size - 1);
    const int y = std::clamp(int(t * float(size)), 0, size - 1);
    return texels[std::size_t(y * size + x)];
  }
  bool All(float value) const {
    return std::all_of(texels.begin(), texels.end(),
                       [&](float v) { return std::abs(v - value) < 1e-3f; });
  }
};

MapTexels ReadMap(image_t* image, GLenum target, GLenum format = GL_RED) {
  MapTexels map;
  map.size = int(image->width);
  map.texels.resize(std::size_t(map.size * map.size));
  GL_SelectTexture(0);
  GL_Bind(image);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, format, GL_FLOAT, map.texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return map;
}

MapTexels CubeFace(image_t* cube, int face) {
  return ReadMap(cube, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
}

// Clears a 2D image through the framebuffer to a value no fill writes.
void FillWithSentinel(FBO* fbo, image_t* image) {
  R_BindFBO(fbo);
  R_AttachFBOTexture2D(GL_TEXTURE_2D, image->glTexture);
  GL_Viewport(0, 0, fbo->width, fbo->height);
  GL_Scissor(0, 0, fbo->width, fbo->height);
  GL_ClearColor(kSentinel, kSentinel, kSentinel);
  glClear(GL_COLOR_BUFFER_BIT);
  GL_ClearColor(0, 0, 0);
}

trRefLight_t Record(refLightType_t type, const vec3_t origin, float radius) {
  trRefLight_t light{};
  light.type = type;
  VectorCopy(origin, light.origin);
  light.rotation[3] = 1;
  light.radius = radius;
  VectorSet(light.color, 1, 1, 1);
  light.scale = 1;
  light.firstEntity = light.lastEntity = -1;
  return light;
}

// Along +x from the light, 150 to each side at 300 units, ending past the far wall.
trRefLight_t Projective() {
  trRefLight_t light = Record(RL_PROJ, kLight, kRadius);
  VectorSet(light.projTarget, 300, 0, 0);
  VectorSet(light.projEnd, 450, 0, 0);
  VectorSet(light.projRight, 0, 150, 0);
  VectorSet(light.projUp, 0, 0, 150);
  return light;
}

class ShadowMaps : public TestSupport::ShaderRegistryTest {
 protected:
  using Settings = std::vector<std::pair<std::string, std::string>>;

  void TearDown() override {
    for (const auto& [name, value] : settings_) Cvar_Reset(name.c_str());
    ShaderRegistryTest::TearDown();
  }

  // The renderer started anew with the legacy light renderer, shadow mode 2 and small maps, and
  // the settings given; the room loaded with the sun straight above.
  void Start(const Settings& extra = {}) {
    if (started_) {
      re_.Shutdown(true);
      started_ = false;
      Hunk_Clear();
    }
    Settings settings = {{"r_realtimeLightingRenderer", "0"}, {"cg_shadows", "2"}};
    for (const char* size : {"r_shadowMapSizeUltra", "r_shadowMapSizeVeryHigh",
                             "r_shadowMapSizeHigh", "r_shadowMapSizeMedium", "r_shadowMapSizeLow"})
      settings.push_back({size, std::to_string(kMapSize)});
    settings.insert(settings.end(), extra.begin(), extra.end());
    for (const auto& [name, value] : settings) {
      Cvar::SetValue(name, value);
      settings_.push_back({name, value});
    }
    StartWith(RoomMembers());
    ASSERT_TRUE(configExt_.shadowMapping);
    re_.LoadWorld("maps/room.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
    VectorSet(rendererGlobals.sunDirection, 0, 0, 1);
  }

  // A frame of the room seen from behind the light with an omni light of the flags, or the
  // record in its place; then the shadow maps of the view's first light once more on the back
  // end, after edit changed its interactions, and after them what after does with the light.
  // Returns that light (valid until the next frame).
  template <typename Edit, typename After>
  const trRefLight_t* Render(int flags, const trRefLight_t* record, Edit&& edit, After&& after) {
    re_.BeginFrame();
    re_.ClearScene();
    for (const refEntity_t& entity : entities_) re_.AddRefEntityToScene(&entity);
    re_.AddLightToScene(kLight, kRadius, 1, 1, 1, 1, 0, flags);
    if (record != nullptr) {
      R_CurrentFrameData().lights[rendererGlobals.scene.firstLight] = *record;
    }
    refdef_t view = TestSupport::WorldViewFrom(kEye);
    re_.RenderScene(&view);
    R_SyncRenderThread();
    interaction_t* first = RB_NextLightInteractions(nullptr);
    EXPECT_NE(first, nullptr);
    if (first == nullptr) {
      re_.EndFrame(nullptr, nullptr);
      return nullptr;
    }
    trRefLight_t& light = *first->light;
    firstIndex_ = int(first - backEnd.viewParms.interactions);
    for (interaction_t* i = first; i != nullptr; i = i->next) edit(*i);
    interactions_.assign(first, first + light.numInteractions);

    GL_ClearColor(1, 1, 1);
    RB_RenderShadowMapSides(light, first);
    GL_ClearColor(0, 0, 0);
    after(light);
    backEnd.currentLight = nullptr;
    re_.EndFrame(nullptr, nullptr);
    R_SyncRenderThread();
    return &light;
  }
  template <typename Edit>
  const trRefLight_t* Render(int flags, const trRefLight_t* record, Edit&& edit) {
    return Render(flags, record, edit, [](const trRefLight_t&) {});
  }
  const trRefLight_t* Render(int flags = 0, const trRefLight_t* record = nullptr) {
    return Render(flags, record, [](interaction_t&) {});
  }

  static int Level(const trRefLight_t& light) { return light.shadowLod; }

  const refexport_t& re_ = *GetRefAPI();
  Settings settings_;
  std::vector<interaction_t> interactions_;
  int firstIndex_ = 0;                 // of the light's first interaction in the view's list
  std::vector<refEntity_t> entities_;  // of the scenes rendered
};

INSTANTIATE_TEST_SUITE_P(Threads, ShadowMaps, ::testing::Values(false), TestSupport::ThreadName);

// Directions from the light and the distance to what they meet first.
struct Ray {
  const char* label;
  vec3_t direction;
  float distance;
};
const Ray kRays[] = {
    {"the pillar", {1, 0, 0}, 112},
    {"the far wall past the pillar", {384, 100, 0}, std::sqrt(384.0f * 384 + 100 * 100)},
    {"the near wall", {-1, 0, 0}, 128},
    {"the left wall", {0, 1, 0}, 256},
    {"the right wall", {0, -1, 0}, 256},
    {"the ceiling", {0, 0, 1}, 192},
    {"the floor", {0, 0, -1}, 64},
};

TEST_P(ShadowMaps, AnOmniLightsCubeHoldsThePillarAndTheWallsAndAMaskDrawsItsSidesOnly) {
  Start();
  const trRefLight_t* light = Render();
  ASSERT_NE(light, nullptr);
  ASSERT_GE(Level(*light), 0);
  image_t* cube = rendererGlobals.renderTargets.shadowCube[Level(*light)];
  for (const Ray& ray : kRays) {
    SCOPED_TRACE(ray.label);
    const CubeTexel texel = CubeTexelOf(ray.direction);
    EXPECT_NEAR(CubeFace(cube, texel.face).At(texel.s, texel.t), ray.distance / kRadius, 0.01f);
  }

  // Interactions marked for sides 0 and 2 draw there alone; the other sides stay cleared.
  light = Render(0, nullptr, [](interaction_t& i) { i.cubeSideBits = 0b000101; });
  ASSERT_NE(light, nullptr);
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    EXPECT_EQ(CubeFace(cube, face).All(kCleared), face != 0 && face != 2);
  }
  const CubeTexel pillar = CubeTexelOf(kRays[0].direction);
  EXPECT_NEAR(CubeFace(cube, 0).At(pillar.s, pillar.t), 112 / kRadius, 0.01f);
}

TEST_P(ShadowMaps, AModelEntityCastsIntoTheCubeFromWhereItStands) {
  Start();
  // The square turned a quarter about z, 100 units from the light towards -y: its plane faces
  // the light.
  refEntity_t quad{};
  quad.reType = RT_MODEL;
  quad.modelHandle = re_.RegisterModel("models/quad.md3");
  ASSERT_NE(quad.modelHandle, 0);
  VectorSet(quad.origin, kLight[0], kLight[1] - 100, kLight[2]);
  VectorSet(quad.axis[0], 0, -1, 0);
  VectorSet(quad.axis[1], 1, 0, 0);
  VectorSet(quad.axis[2], 0, 0, 1);
  entities_ = {quad};
  const trRefLight_t* light = Render();
  entities_.clear();
  ASSERT_NE(light, nullptr);
  ASSERT_TRUE(std::any_of(interactions_.begin(), interactions_.end(), [](const interaction_t& i) {
    return i.entity->e.reType == RT_MODEL && i.entity->e.modelHandle != 0;
  }));
  image_t* cube = rendererGlobals.renderTargets.shadowCube[Level(*light)];
  // Through the square's middle and its corner region, and past its edge to the wall.
  const Ray rays[] = {
      {"the square", {0, -1, 0}, 100},
      {"the square's corner", {15, -100, 15}, std::sqrt(100.0f * 100 + 2 * 15 * 15)},
      {"the wall past it", {60, -100, 0}, 256 * std::sqrt(60.0f * 60 + 100 * 100) / 100}};
  for (const Ray& ray : rays) {
    SCOPED_TRACE(ray.label);
    const CubeTexel texel = CubeTexelOf(ray.direction);
    EXPECT_NEAR(CubeFace(cube, texel.face).At(texel.s, texel.t), ray.distance / kRadius, 0.01f);
  }
}

TEST_P(ShadowMaps, ARestrictedLightFillsItsShadowAndItsClipMapOnEverySide) {
  Start();
  // Restricted to the scene's entities, of which there are none: the world casts into the clip
  // maps only.
  const trRefLight_t* light = Render(2);
  ASSERT_NE(light, nullptr);
  ASSERT_TRUE(std::all_of(interactions_.begin(), interactions_.end(),
                          [](const interaction_t& i) { return i.type == 5; }));
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  for (const Ray& ray : kRays) {
    SCOPED_TRACE(ray.label);
    const CubeTexel texel = CubeTexelOf(ray.direction);
    EXPECT_TRUE(CubeFace(targets.shadowCube[Level(*light)], texel.face).All(kCleared));
    EXPECT_NEAR(CubeFace(targets.shadowClipCube[Level(*light)], texel.face).At(texel.s, texel.t),
                ray.distance / kRadius, 0.01f);
  }
}

TEST_P(ShadowMaps, AProjectiveLightsMapHoldsThePillarWhereItsShadowMatrixReadsIt) {
  Start();
  const trRefLight_t record = Projective();
  const trRefLight_t* light = Render(0, &record);
  ASSERT_NE(light, nullptr);
  ASSERT_EQ(light->type, RL_PROJ);
  const MapTexels map =
      ReadMap(rendererGlobals.renderTargets.shadowMap[Level(*light)], GL_TEXTURE_2D);
  // World points: the pillar's face before the light, the floor beside it and the far wall.
  struct Probe {
    const char* label;
    vec3_t point;
  };
  const Probe probes[] = {
      {"pillar", {-16, 0, 64}}, {"floor", {32, 64, 0}}, {"wall", {256, 100, 150}}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.label);
    const vec4_t in = {p.point[0], p.point[1], p.point[2], 1};
    vec4_t coords;
    MatrixTransformVec4(light->shadowMatrices[0], in, coords);
    const float s = coords[0] / coords[3], t = coords[1] / coords[3];
    ASSERT_GT(s, 0);
    ASSERT_LT(s, 1);
    ASSERT_GT(t, 0);
    ASSERT_LT(t, 1);
    vec3_t delta;
    VectorSubtract(p.point, kLight, delta);
    EXPECT_NEAR(map.At(s, t), VectorLength(delta) / kRadius, 0.015f);
  }
}

TEST_P(ShadowMaps, TheSunsMapSeesThePillarsTopAboveTheFloor) {
  Start({{"r_parallelShadowSplits", "0"}});
  const vec3_t above = {0, 0, 200};
  const trRefLight_t record = Record(RL_DIRECTIONAL, above, 300);
  const trRefLight_t* light = Render(0, &record);
  ASSERT_NE(light, nullptr);
  const MapTexels map = ReadMap(rendererGlobals.renderTargets.sunShadowMap[0], GL_TEXTURE_2D);
  auto depthOf = [&](const vec3_t point, float& s, float& t) {
    const vec4_t in = {point[0], point[1], point[2], 1};
    vec4_t clip;
    MatrixTransformVec4(light->viewProjectionMatrices[0], in, clip);
    s = (clip[0] / clip[3] + 1) / 2;
    t = (clip[1] / clip[3] + 1) / 2;
    return (clip[2] / clip[3] + 1) / 2;
  };
  const vec3_t top = {0, 0, 128}, floor = {150, -150, 0}, beside = {40, 0, 0};
  for (const float* point : {top, floor}) {
    float s = 0, t = 0;
    const float depth = depthOf(point, s, t);
    EXPECT_NEAR(map.At(s, t), depth, 0.01f) << point[0] << ", " << point[1];
  }
  // The pillar's top is nearer the sun than the floor beside it.
  float s = 0, t = 0;
  depthOf(top, s, t);
  const float onTop = map.At(s, t);
  depthOf(beside, s, t);
  EXPECT_LT(onTop, map.At(s, t) - 0.05f);
}

TEST_P(ShadowMaps, SplitsZeroTwoAndMinusThreeRenderOneThreeAndOneMaps) {
  for (const auto& [splits, rendered] :
       std::vector<std::pair<const char*, int>>{{"0", 1}, {"2", 3}, {"-3", 1}}) {
    SCOPED_TRACE(splits);
    Start({{"r_parallelShadowSplits", splits}});
    const RenderTargetImages& targets = rendererGlobals.renderTargets;
    for (int i = 0; i < 5; ++i)
      FillWithSentinel(rendererGlobals.fbos.sunShadowMap[i], targets.sunShadowMap[i]);
    const vec3_t above = {0, 0, 200};
    const trRefLight_t record = Record(RL_DIRECTIONAL, above, 300);
    ASSERT_NE(Render(0, &record), nullptr);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(ReadMap(targets.sunShadowMap[i], GL_TEXTURE_2D).All(kSentinel), i >= rendered)
          << "split " << i;
    }
  }
}

TEST_P(ShadowMaps, ASplitWithoutCastersKeepsTheSplitFrustumsBox) {
  Start({{"r_parallelShadowSplits", "2"}});
  const vec3_t above = {0, 0, 200};
  const trRefLight_t record = Record(RL_DIRECTIONAL, above, 300);
  const trRefLight_t* light = Render(0, &record, [](interaction_t& i) { i.type &= ~2; });
  ASSERT_NE(light, nullptr);
  const viewParameters_t& view = backEnd.viewParms;
  for (int split = 0; split < 3; ++split) {
    SCOPED_TRACE(split);
    vec4_t planes[6];
    for (int i = 0; i < 6; ++i) {
      VectorCopy(view.frustumSets[split + 1][i].normal, planes[i]);
      planes[i][3] = view.frustumSets[split + 1][i].dist;
    }
    vec3_t corners[8];
    R_CalcFrustumNearCorners(planes, corners);
    R_CalcFrustumFarCorners(planes, corners + 4);
    vec3_t mins = {1e9f, 1e9f, 1e9f}, maxs = {-1e9f, -1e9f, -1e9f};
    for (const vec3_t& corner : corners) {
      const vec4_t in = {corner[0], corner[1], corner[2], 1};
      vec4_t clip;
      MatrixTransformVec4(light->viewProjectionMatrices[split], in, clip);
      for (int k = 0; k < 3; ++k) {
        mins[k] = std::min(mins[k], clip[k] / clip[3]);
        maxs[k] = std::max(maxs[k], clip[k] / clip[3]);
      }
    }
    const vec3_t expectedMins = {-1, -1, 0}, expectedMaxs = {1, 1, 1};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(mins[k], expectedMins[k], 1e-3f) << k;
      EXPECT_NEAR(maxs[k], expectedMaxs[k], 1e-3f) << k;
    }
  }
}

TEST_P(ShadowMaps, AnInverseLightIsNotBlurred) {
  // Blur targets exist for the two-channel modes.
  Start({{"cg_shadows", "4"}, {"r_softShadowsPP", "1"}});
  for (const bool inverse : {false, true}) {
    SCOPED_TRACE(inverse);
    trRefLight_t record = Projective();
    record.inverse = inverse;
    record.scale = inverse ? -1 : 1;
    // The level is the light's size on screen: fill every level's blur target.
    const RenderTargetImages& targets = rendererGlobals.renderTargets;
    for (int level = 0; level < 5; ++level) {
      FillWithSentinel(rendererGlobals.fbos.shadowMap[level], targets.shadowMap[level + 5]);
    }
    const trRefLight_t* light = Render(0, &record);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(ReadMap(targets.shadowMap[Level(*light) + 5], GL_TEXTURE_2D).All(kSentinel), inverse);
  }
}

// The sun's depth is its map: the fill writes it even for stages whose colour pass leaves depth
// to the pre-pass.
TEST_P(ShadowMaps, TheEvsmSunMapIsItsDepthAndTheClipMapFillLeavesIt) {
  Start({{"cg_shadows", "6"}, {"r_evsmPostProcess", "1"}, {"r_parallelShadowSplits", "0"}});
  const vec3_t above = {0, 0, 200};
  const trRefLight_t record = Record(RL_DIRECTIONAL, above, 300);
  // The world casts into both the map and the clip map, as under a restricted light.
  const trRefLight_t* light = Render(0, &record, [](interaction_t& i) { i.type |= 6; });
  ASSERT_NE(light, nullptr);
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  const MapTexels depth = ReadMap(targets.sunShadowMap[0], GL_TEXTURE_2D, GL_DEPTH_COMPONENT);
  const MapTexels clip = ReadMap(targets.sunShadowClipMap[0], GL_TEXTURE_2D);
  const vec3_t top = {0, 0, 128};
  const vec4_t in = {top[0], top[1], top[2], 1};
  vec4_t coords;
  MatrixTransformVec4(light->shadowMatrices[0], in, coords);
  EXPECT_NEAR(depth.At(coords[0], coords[1]), coords[2], 0.01f);
  // The clip map holds the exponential warp of the depth, well above the cleared 1.
  EXPECT_GT(clip.At(coords[0], coords[1]), 1.5f);
}

TEST_P(ShadowMaps, TheOverlayShowsEachSplitsMapAndItsFrustum) {
  Start({{"r_parallelShadowSplits", "1"}});
  Cvar::SetCheatsAllowed(true);
  Cvar_Set("r_showShadowMaps", "1");
  const vec3_t above = {0, 0, 200};
  const trRefLight_t record = Record(RL_DIRECTIONAL, above, 300);
  std::vector<uint8_t> before(std::size_t(TestSupport::kWidth * TestSupport::kHeight * 4));
  std::vector<uint8_t> after(before.size());
  auto readMain = [](std::vector<uint8_t>& pixels) {
    RB_BindMainFBO();
    glReadPixels(0, 0, TestSupport::kWidth, TestSupport::kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
  };
  MapTexels maps[2];
  const trRefLight_t* light = Render(
      0, &record, [](interaction_t&) {},
      [&](const trRefLight_t& shown) {
        readMain(before);
        RB_ShowShadowMaps(shown, *shown.firstInteraction);
        readMain(after);
        for (int i = 0; i < 2; ++i)
          maps[i] = ReadMap(rendererGlobals.renderTargets.sunShadowMap[i], GL_TEXTURE_2D);
      });
  Cvar_Set("r_showShadowMaps", "0");
  Cvar::SetCheatsAllowed(false);
  ASSERT_NE(light, nullptr);
  auto pixel = [&](const std::vector<uint8_t>& image, int x, int y) {
    return &image[std::size_t((y * TestSupport::kWidth + x) * 4)];
  };
  for (int split = 0; split < 2; ++split) {
    SCOPED_TRACE(split);
    int grey = 0, lines = 0, checked = 0;
    for (int y = 71; y < TestSupport::kHeight; y += 3) {
      for (int x = split * 205 + 1; x < std::min(split * 205 + 199, TestSupport::kWidth); x += 3) {
        const uint8_t* p = pixel(after, x, y);
        const float value = maps[split].At(float(x - split * 205) / 200, float(y - 70) / 200);
        ++checked;
        if (std::abs(int(p[0]) - int(value * 255)) <= 3 && p[0] == p[1] && p[1] == p[2]) ++grey;
        if ((p[0] > 200) + (p[1] > 200) + (p[2] > 200) == 1) ++lines;
      }
    }
    EXPECT_GT(grey, checked * 3 / 4);
    EXPECT_GT(lines, 0);
  }
  // Between the squares and below them the view is left as it was.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{202, 100}, {100, 60}, {300, 20}}) {
    EXPECT_EQ(std::memcmp(pixel(before, x, y), pixel(after, x, y), 4), 0) << x << ", " << y;
  }
}

class ShadowMapTrace : public ShadowMaps {
 protected:
  void TearDown() override {
    Cvar_Set("r_logFile", "0");
    Cvar::SetCheatsAllowed(false);
    ShadowMaps::TearDown();
  }
  TestSupport::CaptureTarget capture;
};
INSTANTIATE_TEST_SUITE_P(Threads, ShadowMapTrace, ::testing::Values(false),
                         TestSupport::ThreadName);

TEST_P(ShadowMapTrace, TheTraceNamesEachSideAndTheInteractionsDrawnIntoIt) {
  Start({{"r_glDebugProfile", "on"}, {"r_glDebugMode", "7"}});
  Cvar::SetCheatsAllowed(true);
  Cvar_Set("r_logFile", "1");
  capture.Clear();
  ASSERT_NE(Render(), nullptr);
  Cvar_Set("r_logFile", "0");
  const std::vector<std::string> lines = capture.Lines();
  auto indexIn = [](const std::string& line, const std::string& what) {
    const std::size_t at = line.find(what);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + what.size());
  };
  const int firstIndex = firstIndex_;
  int side = -1;
  std::vector<std::set<int>> drawn(6);
  std::vector<int> last(6, -1);
  for (const std::string& line : lines) {
    const int s = indexIn(line, "----- Rendering shadowCube side: ");
    if (s >= 0) side = s;
    if (side < 0) continue;
    for (const char* what :
         {"----- Beginning Shadow Interaction: ", "----- Batching Shadow Interaction: "}) {
      const int index = indexIn(line, what);
      if (index >= 0) drawn[std::size_t(side)].insert(index);
    }
    const int final = indexIn(line, "----- Last Interaction: ");
    if (final >= 0) last[std::size_t(side)] = final;
  }
  ASSERT_EQ(side, 5);
  for (int s = 0; s < 6; ++s) {
    SCOPED_TRACE(s);
    std::set<int> expected;
    for (std::size_t k = 0; k < interactions_.size(); ++k) {
      if ((interactions_[k].cubeSideBits & (1 << s)) != 0) expected.insert(firstIndex + int(k));
    }
    EXPECT_EQ(drawn[std::size_t(s)], expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(last[std::size_t(s)], *expected.rbegin());
  }
  EXPECT_TRUE(capture.Contains("----- First Shadow Interaction: " + std::to_string(firstIndex)));
}

}  // namespace
