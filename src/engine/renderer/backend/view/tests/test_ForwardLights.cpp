// The legacy real-time light renderer after views of a map-writer room: omni lights from the scene
// API, projective and directional light records put into the scene, and the sun of a sky shader
// lighting the wall the view faces; the edge cases of forward lighting with shadow maps on; the
// scissor and the batches of each light, seen by the draw calls; and the light set up per entity
// and the walk between lights as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "ModelDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/MathMatrix.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/view/LightEntitySetup.h"
#include "engine/renderer/backend/view/tests/OriginViewSupport.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/frontend/lights/LightVolume.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

using TestSupport::RgbImage;

constexpr int kWidth = 320, kHeight = 240;
constexpr float kWall = 200;  // the distance of the wall the view faces

// A grey PNG whose texel (x, y) has the brightness level (0..1) gives.
std::string GreyPng(int width, int height, const std::function<float(float, float)>& level) {
  std::vector<uint8_t> rgb(std::size_t(width * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float s = (float(x) + 0.5f) / float(width), t = (float(y) + 0.5f) / float(height);
      const auto value = uint8_t(std::lround(255 * std::clamp(level(s, t), 0.0f, 1.0f)));
      std::fill_n(&rgb[std::size_t((y * width + x) * 3)], 3, value);
    }
  }
  EncodedPNG png = EncodePNG(rgb.data(), width, height);
  return std::string(reinterpret_cast<const char*>(png.bytes.get()), png.size);
}

// Across the light: full at the centre, none from half the image's width off it. Along it: full
// half way, none at either end.
float Round(float s, float t) { return 1 - std::hypot(s - 0.5f, t - 0.5f) / 0.5f; }
float Falloff(float s, float) { return 1 - std::abs(2 * s - 1); }

std::string LightShader(const std::string& name, const std::string& stages) {
  return name + " {\n{\nstage attenuationMapZ\nclampmap lights/fwd/falloff\n}\n" + stages + "}\n";
}
const std::string kRoundStage = "{\nstage attenuationMapXY\nclampmap lights/fwd/round\n}\n";

// Two quads facing the view, one per shader, for entities.
std::string TwoShaderModel() {
  ModelWriter::ModelDescription model;
  model.name = "twoshaders";
  auto quad = [](const char* name, const char* shader, float z0) {
    ModelWriter::Surface surface{name, shader, {}, {{0, 1, 2}, {0, 2, 3}}};
    const float corners[4][2] = {{-8, z0}, {8, z0}, {8, z0 + 8}, {-8, z0 + 8}};
    for (const auto& c : corners) surface.vertices.push_back({0, 0, {{0, c[0], c[1]}}});
    return surface;
  };
  model.surfaces = {quad("a", "models/fwd/a", -8), quad("b", "models/fwd/b", 0)};
  return ModelWriter::WriteMd3(model);
}

std::vector<FsTest::ZipMember> RoomMembers() {
  MapWriter::MapDescription room;
  room.rooms.push_back({{{-100, -400, -300}, {kWall, 400, 300}}, 0, "textures/fwd/wall"});
  // A face before the wall, below the view's centre, of a shader whose first stage takes no light.
  room.faces.push_back({{{{190, 40, -100}, {190, -40, -100}, {190, -40, -140}, {190, 40, -140}}},
                        "textures/fwd/mixed"});
  room.ambient = MapWriter::Vec3{0.1f, 0.1f, 0.1f};
  const std::string lights =
      LightShader("lights/defaultPointLight", kRoundStage) +
      LightShader("lights/defaultProjectedLight", kRoundStage) +
      LightShader("lights/fwd/twice", kRoundStage + kRoundStage) +
      LightShader("lights/fwd/falloffOnly", "") +
      LightShader("lights/fwd/switchedOff",
                  "{\nstage attenuationMapXY\nclampmap lights/fwd/round\nif 0\n}\n");
  return {
      {"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
      {"lights/fwd/round.png", GreyPng(64, 64, Round)},
      {"lights/fwd/falloff.png", GreyPng(64, 1, Falloff)},
      {"scripts/fwd.shader",
       "textures/fwd/wall { {\ndiffuseMap textures/white\n} }\n"
       "textures/fwd/mixed { cull none {\nmap textures/white\n} {\ndiffuseMap textures/white\n} }\n"
       "models/fwd/a { cull none {\ndiffuseMap textures/white\n} }\n"
       "models/fwd/b { cull none {\ndiffuseMap textures/white\n} }\n"
       "textures/fwd/sky { t3map_sun 1 1 1 1 180 60 }\n" +
           lights},
      {"models/fwd/twoshaders.md3", TwoShaderModel()},
      {"maps/room.bsp", MapWriter::WriteBsp(room)},
  };
}

using TestSupport::Change;
constexpr TestSupport::OriginView kView{kWidth, kHeight};

// The change of what the view shows at a point of the wall.
Change ChangeAt(const RgbImage& before, const RgbImage& after, float y, float z) {
  return kView.ChangeAt(before, after, kWall, y, z);
}
bool Within(const Change& c, const Change& low, const Change& high) {
  return c.red >= low.red && c.red <= high.red && c.green >= low.green && c.green <= high.green &&
         c.blue >= low.blue && c.blue <= high.blue;
}
std::string Text(const Change& c) {
  return std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue);
}
constexpr Change kNone = {-3, -3, -3}, kNoneHigh = {3, 3, 3};

// The largest change of any pixel between the pictures.
int LargestChange(const RgbImage& before, const RgbImage& after) {
  int largest = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(after.At(x, y)[c] - before.At(x, y)[c]));
    }
  }
  return largest;
}

// A light record of a kind the scene API does not make.
trRefLight_t Record(refLightType_t type, const vec3_t origin, float radius, float scale,
                    const vec3_t color) {
  trRefLight_t light{};
  light.type = type;
  VectorCopy(origin, light.origin);
  light.rotation[3] = 1;
  light.radius = radius;
  VectorCopy(color, light.color);
  light.scale = scale;
  light.firstEntity = light.lastEntity = -1;
  return light;
}

// A projective light at origin aimed along +x: its frustum a square of half size half at the
// distance of its target, the light reaching on to end along it.
trRefLight_t Projective(const vec3_t origin, float target, float half, float end, float scale,
                        const vec3_t color) {
  trRefLight_t light = Record(RL_PROJ, origin, 0, scale, color);
  VectorSet(light.projTarget, target, 0, 0);
  VectorSet(light.projRight, 0, half, 0);
  VectorSet(light.projUp, 0, 0, half);
  VectorSet(light.projEnd, end, 0, 0);
  return light;
}

// The draw calls of the forward-lighting programs, with the scissor box of each, seen through the
// GL entry points while an object lives. One object at a time.
class LightDrawRecorder {
 public:
  struct Draw {
    GLint scissor[4];
  };
  LightDrawRecorder() {
    realRange_ = __glewDrawRangeElements;
    realMulti_ = __glewMultiDrawElements;
    __glewDrawRangeElements = Range;
    __glewMultiDrawElements = Multi;
    draws_.clear();
    programs_.clear();
    for (GLShader* program : {static_cast<GLShader*>(gl_forwardLighting_omniXYZShader),
                              static_cast<GLShader*>(gl_forwardLighting_projXYZShader),
                              static_cast<GLShader*>(gl_forwardLighting_directionalSunShader)}) {
      if (program == nullptr) continue;
      for (const auto& permutation : program->GetPermutations()) {
        if (permutation != nullptr && permutation->program != 0) {
          programs_.insert(GLint(permutation->program));
        }
      }
    }
  }
  ~LightDrawRecorder() {
    __glewDrawRangeElements = realRange_;
    __glewMultiDrawElements = realMulti_;
  }
  LightDrawRecorder(const LightDrawRecorder&) = delete;
  LightDrawRecorder& operator=(const LightDrawRecorder&) = delete;

  const std::vector<Draw>& Draws() const { return draws_; }
  void Clear() { draws_.clear(); }

 private:
  // Permutations are built on first use: a program the recorder did not know yet is a lighting
  // one when it is the current permutation of a lighting program.
  static bool Lighting(GLint program) {
    if (programs_.count(program) != 0) return true;
    for (GLShader* shader : {static_cast<GLShader*>(gl_forwardLighting_omniXYZShader),
                             static_cast<GLShader*>(gl_forwardLighting_projXYZShader),
                             static_cast<GLShader*>(gl_forwardLighting_directionalSunShader)}) {
      if (shader != nullptr && shader->GetCurrentProgram() != nullptr &&
          GLint(shader->GetCurrentProgram()->program) == program) {
        programs_.insert(program);
        return true;
      }
    }
    return false;
  }
  static void Record() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (!Lighting(program)) return;
    Draw draw{};
    glGetIntegerv(GL_SCISSOR_BOX, draw.scissor);
    draws_.push_back(draw);
  }
  static void GLAPIENTRY Range(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                               const void* indices) {
    Record();
    realRange_(mode, start, end, count, type, indices);
  }
  static void GLAPIENTRY Multi(GLenum mode, const GLsizei* count, GLenum type,
                               const void* const* indices, GLsizei drawCount) {
    Record();
    realMulti_(mode, count, type, indices, drawCount);
  }

  static inline PFNGLDRAWRANGEELEMENTSPROC realRange_ = nullptr;
  static inline PFNGLMULTIDRAWELEMENTSPROC realMulti_ = nullptr;
  static inline std::vector<Draw> draws_;
  static inline std::set<GLint> programs_;
};

class ForwardLights : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    kView.SetWindow();
    Cvar_Set("r_realtimeLightingRenderer", "0");
    Cvar_Set("cg_shadows", Shadows() ? "2" : "1");
    StartWith(RoomMembers());
    ASSERT_TRUE(configExt_.realtimeLighting);
    ASSERT_EQ(configExt_.shadowMapping, Shadows());
    re_.LoadWorld("maps/room.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
    // The world's load set the sun aside; the sky shader gives it again.
    R_FindShader("textures/fwd/sky", shaderKind_t::SHADER_3D_DYNAMIC, 0);
  }
  void TearDown() override {
    for (const char* name : {"r_clear", "r_realtimeLightingRenderer", "cg_shadows"}) {
      Cvar_Reset(name);
    }
    ShaderRegistryTest::TearDown();
  }

  virtual bool Shadows() const { return false; }

  static qhandle_t LightShader(const char* name) {
    return RE_RegisterShader(name, ShaderFlags::Light);
  }

  // An omni light of the scene API.
  void AddOmni(float x, float y, float z, float radius, const vec3_t color, float intensity = 0.5f,
               int flags = 0) {
    const vec3_t origin = {x, y, z};
    re_.AddLightToScene(origin, radius, intensity, color[0], color[1], color[2], 0, flags);
  }
  // A light record in the place of a light of the scene API.
  void AddRecord(const trRefLight_t& record) {
    const vec3_t origin = {0, 0, 0}, white = {1, 1, 1};
    re_.AddLightToScene(origin, 1, 1, white[0], white[1], white[2], 0, 0);
    trRefLight_t* lights = R_CurrentFrameData().lights + rendererGlobals.scene.firstLight;
    lights[rendererGlobals.scene.numLights - rendererGlobals.scene.firstLight - 1] = record;
  }

  // Draws the room from the origin along +x after scene fills the scene; returns the window.
  template <typename Scene>
  RgbImage Drawn(Scene&& scene) {
    return kView.Drawn(scene);
  }

  const refexport_t& re_ = *GetRefAPI();
};

INSTANTIATE_TEST_SUITE_P(Threads, ForwardLights, ::testing::Bool(), TestSupport::ThreadName);

const vec3_t kRed = {1, 0, 0}, kGreen = {0, 1, 0}, kMagenta = {1, 0, 1}, kWhite = {1, 1, 1};

TEST_P(ForwardLights, OmniLightsLightTheWallWithLitUnlitAndColouredSpots) {
  // Each light 30 units before the wall with a radius of 60: the round image half way out at the
  // spot before it, a quarter of its colour.
  const RgbImage dark = Drawn([] {});
  const RgbImage lit = Drawn([&] {
    AddOmni(170, 80, 40, 60, kRed);
    AddOmni(170, -80, 40, 60, kGreen);
    AddOmni(170, 0, -60, 60, kMagenta);
  });
  struct Probe {
    const char* label;
    float y, z;
    Change low, high;
  };
  const Probe probes[] = {
      {"red", 80, 40, {50, -3, -3}, {80, 3, 3}},      {"green", -80, 40, {-3, 50, -3}, {3, 80, 3}},
      {"magenta", 0, -60, {50, -3, 50}, {80, 3, 80}}, {"unlit", 150, -120, kNone, kNoneHigh},
      {"between", 0, 40, kNone, kNoneHigh},
  };
  for (const Probe& p : probes) {
    const Change c = ChangeAt(dark, lit, p.y, p.z);
    EXPECT_TRUE(Within(c, p.low, p.high)) << p.label << ": " << Text(c);
  }
  // The light falls off across and along it.
  const Change spot = ChangeAt(dark, lit, 80, 40);
  const Change across = ChangeAt(dark, lit, 80 + 25, 40);
  const Change along = ChangeAt(dark, lit, 80, 40 + 25);
  EXPECT_GT(spot.red, across.red + 10);
  EXPECT_GT(across.red, 3);
  EXPECT_GT(spot.red, along.red + 10);

  // The next scene without lights shows none of the last one's.
  EXPECT_LE(LargestChange(dark, Drawn([] {})), 3);
}

TEST_P(ForwardLights, AnInverseLightDarkensOnlyWhereItReaches) {
  const RgbImage dark = Drawn([] {});
  const RgbImage white = Drawn([&] { AddOmni(150, 0, 0, 120, kWhite, 1.0f); });
  const RgbImage darkened = Drawn([&] {
    AddOmni(150, 0, 0, 120, kWhite, 1.0f);
    AddOmni(170, 40, 0, 60, kWhite, 0.5f, 1);
  });
  const Change lit = ChangeAt(dark, white, 40, 0);
  ASSERT_GT(lit.red, 60);
  // A quarter of the white light's colour taken away where the inverse light is strongest.
  const Change taken = ChangeAt(white, darkened, 40, 0);
  EXPECT_LT(taken.red, -(lit.red / 8)) << Text(taken);
  EXPECT_EQ(taken.red, taken.green);
  // Where the inverse light does not reach, the white light is left as it was.
  const Change beside = ChangeAt(white, darkened, -40, 0);
  EXPECT_TRUE(Within(beside, kNone, kNoneHigh)) << Text(beside);
  // Alone, it takes from the dark wall without brightening anything.
  const RgbImage alone = Drawn([&] { AddOmni(170, 40, 0, 60, kWhite, 0.5f, 1); });
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_LE(alone.At(x, y)[0], dark.At(x, y)[0] + 1) << x << ", " << y;
    }
  }
}

TEST_P(ForwardLights, ProjectiveAndDirectionalRecordsLightTheWall) {
  const RgbImage dark = Drawn([] {});
  // 50 units before the wall, a spot of half size 20 on it, centred where it aims.
  const vec3_t origin = {150, -80, 40}, color = {0, 1, 0};
  const RgbImage spot = Drawn([&] { AddRecord(Projective(origin, 100, 40, 100, 0.5f, color)); });
  const Change centre = ChangeAt(dark, spot, -80, 40);
  EXPECT_TRUE(Within(centre, {-3, 100, -3}, {3, 160, 3})) << Text(centre);
  for (const float offset : {8.0f, -8.0f}) {
    SCOPED_TRACE(offset);
    const Change across = ChangeAt(dark, spot, -80 + offset, 40);
    const Change up = ChangeAt(dark, spot, -80, 40 + offset);
    EXPECT_LT(across.green, centre.green - 20);
    EXPECT_GT(across.green, 20);
    EXPECT_NEAR(across.green, up.green, 12);
  }
  EXPECT_TRUE(Within(ChangeAt(dark, spot, -80, 40 + 30), kNone, kNoneHigh));

  // The sun of the sky shader from 60 degrees up behind the view: half its colour times its
  // strength on the wall, everywhere alike.
  const vec3_t sunOrigin = {0, 0, 0}, sunColor = {0.8f, 0.4f, 0.2f};
  const RgbImage sunlit =
      Drawn([&] { AddRecord(Record(RL_DIRECTIONAL, sunOrigin, 1000, 0.5f, sunColor)); });
  for (const auto& [y, z] : {std::pair{0.0f, 0.0f}, {120.0f, 90.0f}, {-150.0f, -100.0f}}) {
    const Change c = ChangeAt(dark, sunlit, y, z);
    EXPECT_TRUE(Within(c, {44, 19, 6}, {58, 33, 20})) << y << ", " << z << ": " << Text(c);
  }
}

TEST_P(ForwardLights, EachLightIsDrawnInItsScissorOneDrawPerEntityAndShader) {
  const qhandle_t model = re_.RegisterModel("models/fwd/twoshaders.md3");
  ASSERT_NE(model, 0);
  auto entityAt = [&](float y) {
    refEntity_t entity{};
    entity.reType = RT_MODEL;
    entity.modelHandle = model;
    VectorSet(entity.origin, 185, y, 0);
    for (int i = 0; i < 3; ++i) entity.axis[i][i] = 1;
    return entity;
  };
  Drawn([] {});
  LightDrawRecorder recorder;
  std::vector<std::array<int, 4>> expected;
  Drawn([&] {
    for (const float y : {20.0f, -20.0f}) {
      const refEntity_t entity = entityAt(y);
      re_.AddRefEntityToScene(&entity);
    }
    AddOmni(170, 0, 0, 60, kWhite);
    AddOmni(170, 90, 60, 30, kWhite);
  });
  // The scissors of the lights the view drew, as the front end made them.
  const renderRefdef_t& refdef = rendererGlobals.refdef;
  for (int i = 0; i < refdef.numLights; ++i) {
    const trRefLight_t& light = refdef.lights[i];
    expected.push_back({light.scissorMinX, light.scissorMinY, light.scissorMaxX - light.scissorMinX,
                        light.scissorMaxY - light.scissorMinY});
  }
  ASSERT_EQ(expected.size(), 2u);
  ASSERT_NE(expected[0], expected[1]);
  // The first light: the wall, then each entity's two shaders, one draw each; the second: the wall.
  const std::vector<LightDrawRecorder::Draw>& draws = recorder.Draws();
  ASSERT_EQ(draws.size(), 6u);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(i);
    const std::array<int, 4>& box = expected[i < 5 ? 0 : 1];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(draws[i].scissor[k], box[std::size_t(k)]);
  }
}

// With shadow maps on: the edge cases of forward lighting, by the draws of the lighting programs,
// the permutation they bound and the textures left on the shadow-map units.
class ForwardLightsWithShadows : public ForwardLights {
 protected:
  bool Shadows() const override { return true; }
};
INSTANTIATE_TEST_SUITE_P(Threads, ForwardLightsWithShadows, ::testing::Values(false),
                         TestSupport::ThreadName);

// The GL texture on the unit, read behind the state cache and put back.
GLint TextureOnUnit(int unit, GLenum binding) {
  GLint texture = 0;
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glGetIntegerv(binding, &texture);
  glActiveTexture(GLenum(GL_TEXTURE0 + glState.currenttmu));
  return texture;
}

// Whether the permutation the program bound last samples its shadow map.
bool BoundWithShadowing(GLShader* program, const char* shadowMap) {
  const ShaderProgram* current = program->GetCurrentProgram();
  return current != nullptr && glGetUniformLocation(current->program, shadowMap) != -1;
}

TEST_P(ForwardLightsWithShadows, EdgeCasesOfForwardLighting) {
  ASSERT_EQ(r_parallelShadowSplits->integer, 2);
  const vec3_t onWall = {170, 0, 0}, onFace = {170, 0, -120};
  auto omni = [](const vec3_t origin, const char* shader, bool shadows) {
    trRefLight_t light = Record(RL_OMNI, origin, 60, 0.5f, kWhite);
    light.attenuationShader = shader != nullptr ? LightShader(shader) : 0;
    light.castsNoShadows = !shadows;
    return light;
  };
  enum class Permutation { Any, WithoutShadowing, WithShadowing };
  struct Case {
    const char* label;
    trRefLight_t light;
    std::size_t draws;        // of the lighting programs
    bool lights;              // the wall before the light brightens
    Permutation permutation;  // of the omni program
  };
  const Case cases[] = {
      {"no shadow level binds the permutation without shadowing", omni(onWall, nullptr, false), 1,
       true, Permutation::WithoutShadowing},
      {"a shadowed light binds the permutation with shadowing", omni(onWall, nullptr, true), 1,
       false, Permutation::WithShadowing},
      {"a stage without forward lighting gets no light", omni(onFace, nullptr, false), 2, false,
       Permutation::Any},
      {"a light shader without attenuation stages adds nothing",
       omni(onWall, "lights/fwd/falloffOnly", false), 0, false, Permutation::Any},
      {"an attenuation stage switched off adds nothing",
       omni(onWall, "lights/fwd/switchedOff", false), 0, false, Permutation::Any},
      {"each attenuation stage adds its own pass", omni(onWall, "lights/fwd/twice", false), 2, true,
       Permutation::Any},
  };
  const RgbImage dark = Drawn([] {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LightDrawRecorder recorder;
    const RgbImage lit = Drawn([&] { AddRecord(c.light); });
    EXPECT_EQ(recorder.Draws().size(), c.draws);
    if (c.lights) {
      EXPECT_GT(ChangeAt(dark, lit, 0, 0).red, 30);
    } else if (c.draws == 0) {
      EXPECT_LE(LargestChange(dark, lit), 3);
    }
    if (c.permutation != Permutation::Any) {
      EXPECT_EQ(BoundWithShadowing(gl_forwardLighting_omniXYZShader, "u_ShadowMap"),
                c.permutation == Permutation::WithShadowing);
    }
  }

  // The sun with two splits: three sun maps on units 5 to 7 and their clip maps on 10 to 12,
  // nothing of theirs on the units of the splits it does not have.
  const vec3_t sunOrigin = {0, 0, 0};
  trRefLight_t sun = Record(RL_DIRECTIONAL, sunOrigin, 1000, 0.5f, kWhite);
  LightDrawRecorder recorder;
  Drawn([&] { AddRecord(sun); });
  ASSERT_GE(recorder.Draws().size(), 1u);
  EXPECT_TRUE(BoundWithShadowing(gl_forwardLighting_directionalSunShader, "u_ShadowMap0"));
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(TextureOnUnit(5 + k, GL_TEXTURE_BINDING_2D),
              GLint(targets.sunShadowMap[k]->glTexture));
    EXPECT_EQ(TextureOnUnit(10 + k, GL_TEXTURE_BINDING_2D),
              GLint(targets.sunShadowClipMap[k]->glTexture));
  }
  std::set<GLint> unusedSplits;
  for (int k = 3; k < 5; ++k) {
    unusedSplits.insert(GLint(targets.sunShadowMap[k]->glTexture));
    unusedSplits.insert(GLint(targets.sunShadowClipMap[k]->glTexture));
  }
  for (const int unit : {8, 9, 13, 14}) {
    EXPECT_EQ(unusedSplits.count(TextureOnUnit(unit, GL_TEXTURE_BINDING_2D)), 0u) << unit;
  }
}

// The light origin and the light's edges in its attenuation box, for the world and for an entity
// turned and moved.
TEST(LightEntitySetup, PointsOfTheLightMapIntoItsAttenuationBox) {
  const vec3_t lightOrigin = {10, 20, 30};
  struct Point {
    vec3_t world;
    vec3_t box;  // after the divide by w
  };
  struct Row {
    const char* label;
    trRefLight_t light;
    std::vector<Point> points;
  };
  const vec3_t white = {1, 1, 1};
  trRefLight_t omni = Record(RL_OMNI, lightOrigin, 50, 1, white);
  trRefLight_t sun = Record(RL_DIRECTIONAL, lightOrigin, 50, 1, white);
  trRefLight_t spot = Projective(lightOrigin, 100, 20, 100, 1, white);
  // An inverse light aimed at entities has neither start nor end.
  trRefLight_t aimed = Projective(lightOrigin, 100, 20, 0, 1, white);
  const std::vector<Row> rows = {
      {"omni",
       omni,
       {{{10, 20, 30}, {0.5f, 0.5f, 0.5f}},
        {{60, 20, 30}, {1, 0.5f, 0.5f}},
        {{10, -30, 30}, {0.5f, 0, 0.5f}},
        {{10, 20, 80}, {0.5f, 0.5f, 1}}}},
      {"directional", sun, {{{10, 20, 30}, {0.5f, 0.5f, 0.5f}}, {{10, 20, -20}, {0.5f, 0.5f, 0}}}},
      {"projective",
       spot,
       {{{60, 20, 30}, {0.5f, 0.5f, 0.5f}},
        {{60, 30, 30}, {1, 0.5f, 0.5f}},
        {{60, 20, 20}, {0.5f, 0, 0.5f}},
        {{110, 20, 30}, {0.5f, 0.5f, 1}}}},
      {"projective without falloff", aimed, {{{60, 20, 30}, {0.5f, 0.5f, 0.5f}}}},
  };
  // The entity: turned a quarter about z and moved; a point of it maps to where the same world
  // point does.
  orientationr_t turned{};
  VectorSet(turned.origin, 100, -50, 5);
  VectorSet(turned.axis[0], 0, 1, 0);
  VectorSet(turned.axis[1], -1, 0, 0);
  VectorSet(turned.axis[2], 0, 0, 1);
  MatrixFromAxesAndOrigin(turned.transformMatrix, turned.axis, turned.origin);
  frameEntity_t entity{};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    trRefLight_t light = row.light;
    R_SetupLightView(light);
    R_SetupLightProjection(light);
    for (const bool inEntity : {false, true}) {
      SCOPED_TRACE(inEntity ? "entity" : "world");
      if (inEntity) {
        backEnd.orientation = turned;
      } else {
        backEnd.orientation = {};
        for (int i = 0; i < 3; ++i) backEnd.orientation.axis[i][i] = 1;
        MatrixIdentity(backEnd.orientation.transformMatrix);
      }
      RB_SetupLightForEntity(light, inEntity ? &entity : &rendererGlobals.worldEntity);
      vec3_t expectedOrigin;
      VectorCopy(light.worldPosition, expectedOrigin);
      if (inEntity) {
        vec3_t delta;
        VectorSubtract(light.worldPosition, turned.origin, delta);
        for (int k = 0; k < 3; ++k) expectedOrigin[k] = DotProduct(delta, turned.axis[k]);
      }
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(light.entityOrigin[k], expectedOrigin[k], 1e-3);
      for (const Point& p : row.points) {
        vec4_t local = {p.world[0], p.world[1], p.world[2], 1};
        if (inEntity) {
          vec3_t delta;
          VectorSubtract(p.world, turned.origin, delta);
          for (int k = 0; k < 3; ++k) local[k] = DotProduct(delta, turned.axis[k]);
        }
        vec4_t box;
        MatrixTransformVec4(light.attenuationMatrix, local, box);
        const float w = light.type == RL_PROJ ? box[3] : 1;
        ASSERT_GT(w, 0);
        EXPECT_NEAR(box[0] / w, p.box[0], 1e-4);
        EXPECT_NEAR(box[1] / w, p.box[1], 1e-4);
        EXPECT_NEAR(box[2], p.box[2], 1e-4);
      }
      if (light.type != RL_DIRECTIONAL) {
        for (int i = 0; i < 16; ++i) {
          EXPECT_EQ(light.viewProjectionMatrices[0][i], light.attenuationMatrix[i]);
        }
      }
    }
  }
  backEnd.orientation = {};
}

TEST(LightEntitySetup, TheWalkGoesFromEachLightsFirstInteractionToTheNextLights) {
  trRefLight_t lights[3]{};
  interaction_t list[5]{};
  const int owners[5] = {0, 0, 1, 2, 2};
  for (int i = 0; i < 5; ++i) list[i].light = &lights[owners[i]];
  const viewParameters_t saved = backEnd.viewParms;
  backEnd.viewParms.interactions = list;
  backEnd.viewParms.numInteractions = 5;
  const struct {
    interaction_t* from;
    interaction_t* next;
  } rows[] = {{nullptr, &list[0]},  {&list[0], &list[2]}, {&list[1], &list[2]},
              {&list[2], &list[3]}, {&list[3], nullptr},  {&list[4], nullptr}};
  for (const auto& row : rows) {
    EXPECT_EQ(RB_NextLightInteractions(row.from), row.next) << row.from - list;
  }
  backEnd.viewParms.numInteractions = 0;
  EXPECT_EQ(RB_NextLightInteractions(nullptr), nullptr);
  backEnd.viewParms = saved;
}

}  // namespace
