// The world drawn by the material system on zink (bindless textures): the passes of each sort
// range, the debug views and the texture residency over the every-stage room, and the same views
// of that room and of the demo map drawn with and without the material system, each held until
// the frame's own culling has reached it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "EveryStageRoom.h"
#include "StoredBuffer.h"
#include "SurfaceRecords.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/backend/tess/ReflectionProbes.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialDrawing.h"
#include "engine/renderer/material/MaterialResidency.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/material/WorldSurfaceRanges.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using TestSupport::RgbImage;

// Every setting a test here changes, with the value it goes back to.
const char* const kSettings[][2] = {
    {"r_materialSystem", "0"},  {"r_noFog", "0"},
    {"r_skavFog", "1"},         {"r_showTris", "0"},
    {"r_showGlobalMaterials", "0"}, {"r_profilerRenderSubGroups", "0"},
    {"r_profilerRenderSubGroupsMode", "0"}, {"r_profilerRenderSubGroupsStage", "-1"},
    {"r_drawworld", "1"},       {"r_reflectionMapping", "0"},
    {"r_physicalMapping", "1"}, {"r_textureMode", "GL_LINEAR_MIPMAP_LINEAR"},
    {"r_liquidMapping", "0"},
};

const float kRoomEye[3] = {-240, 0, 64};

// A room whose probes the renderer builds, with a reflective specular quad and a reflection
// stage on its +x wall that show the red -x wall behind the eye, and a liquid that shows the
// wall behind it, lit by the light grid.
const char* const kReflectiveShaders =
    "textures/shine/wall { {\nmap textures/white\nrgbGen const ( 0.5 0.5 0 )\n} }\n"
    "textures/shine/red { cull none {\nmap textures/white\nrgbGen const ( 1 0 0 )\n} }\n"
    "textures/shine/specular { cull none\ndiffuseMap textures/black\n"
    "specularMap textures/white\n}\n"
    "textures/shine/chrome { cull none\nreflectionMap textures/env\n}\n"
    "textures/shine/water { cull none\nsort underwater {\nstage liquidMap\nmap textures/white\n"
    "fresnelScale 0\nfresnelBias 0\n} }\n";

std::vector<FsTest::ZipMember> ReflectiveRoomMembers() {
  MapWriter::MapDescription map;
  map.rooms = {{{{-128, -128, 0}, {128, 128, 256}}, 0, "textures/shine/wall"}};
  const auto quad = [](float x, float y0, float y1, float z0, float z1, const char* shader) {
    return MapWriter::Face{{{{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}}}, shader};
  };
  map.faces = {quad(127, -48, 48, 112, 208, "textures/shine/specular"),
               quad(-127, -128, 128, 0, 256, "textures/shine/red"),
               quad(127, 56, 88, 112, 144, "textures/shine/chrome"),
               quad(120, -80, -24, 96, 160, "textures/shine/water")};
  map.lights = {{{0, 0, 200}}};
  std::vector<FsTest::ZipMember> members = {
      {"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
      {"textures/black.png", TestSupport::SolidPng(4, 4, 0)},
      {"scripts/shine.shader", kReflectiveShaders},
      {"maps/shine.bsp", MapWriter::WriteBsp(map)}};
  for (const char* side : {"px", "nx", "py", "ny", "pz", "nz"}) {
    members.push_back(
        {std::string("textures/env_") + side + ".png", TestSupport::SolidPng(2, 2, 0)});
  }
  return members;
}

bool HasBinder(const Material& material, MaterialKind kind) {
  return material.binder == materialOperations[int(kind)].binder;
}

class MaterialDrawing : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_materialSystem", "1");
  }
  void TearDown() override {
    for (const auto& setting : kSettings) Cvar_Set(setting[0], setting[1]);
    ShaderRegistryTest::TearDown();
  }

  // With r_reflectionMapping set before the start; the end of registration
  // builds the probes. A package of its own: the room's is loaded already.
  void LoadReflectiveRoom() {
    FsTest::WriteZip(HomePak("shine_1.cvk"), ReflectiveRoomMembers());
    ASSERT_NO_FATAL_FAILURE(LoadAndStart("shine"));
    ASSERT_TRUE(glConfigExt.reflectionMapping);
    GetRefAPI()->LoadWorld("maps/shine.bsp");
    GetRefAPI()->EndRegistration();
    ASSERT_NE(rendererGlobals.world, nullptr);
    ASSERT_TRUE(glConfigExt.reflectionCubeMapsBuilt);
    R_SyncRenderThread();
  }

  void LoadRoom() {
    StartWith({{"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
               {"scripts/mat.shader", TestSupport::kShaders},
               {"maps/mat.bsp", MapWriter::WriteBsp(TestSupport::EveryStageRoom(false))}});
    GetRefAPI()->LoadWorld("maps/mat.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
  }

  // The demo's packages as the build wrote them.
  void LoadDemoMap() {
    for (const char* name : {"testgame", "map-demo"}) {
      const std::string path = std::string(CORVEX_BINARY_DIR) + "/pkg/" + name + "_0.1.cvk";
      std::ifstream in(path, std::ios::binary);
      ASSERT_TRUE(in) << path;
      std::ofstream(HomePak(std::string(name) + "_0.1.cvk"), std::ios::binary) << in.rdbuf();
    }
    FS::RefreshPaks();
    for (const char* name : {"testgame", "map-demo"}) {
      std::error_code err;
      Load(name, err);
      ASSERT_FALSE(err) << name << ": " << err.message();
    }
    started_ = GetRefAPI()->BeginRegistration(&config_, &configExt_);
    ASSERT_TRUE(started_);
    GetRefAPI()->LoadWorld("maps/demo.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
  }

  // One frame of the view, read before it ends; the material draws it made are kept.
  RgbImage Frame(const refdef_t& view) {
    const refexport_t& re = *GetRefAPI();
    re.BeginFrame();
    re.ClearScene();
    const int drawsBefore = backEnd.pc.materialDraws;
    re.RenderScene(&view);
    R_SyncRenderThread();
    RgbImage image = TestSupport::ReadWindow(TestSupport::kWidth, TestSupport::kHeight);
    frameDraws = backEnd.pc.materialDraws - drawsBefore;
    re.EndFrame(nullptr, nullptr);
    R_SyncRenderThread();
    return image;
  }

  // The frame that generates the materials; its culling pass fills the next frame's commands.
  bool Generate(const refdef_t& view) {
    Frame(view);
    if (!glConfigExt.usingMaterialSystem) return false;
    EXPECT_TRUE(materialCollection.drawsWorld);
    return true;
  }

  // The indirect draws of one material pass over the last view drawn.
  static int DrawsOf(int fromSort, int toSort) {
    const int before = backEnd.pc.materialDraws;
    R_RenderMaterials(materialSystem, fromSort, toSort, 0);
    return backEnd.pc.materialDraws - before;
  }

  // The materials of the packs that match.
  template <typename Match>
  static int MaterialsWhere(Match match) {
    int count = 0;
    for (const MaterialPack& pack : materialSystem.materialPacks) {
      for (const Material& material : pack.materials) count += match(material) ? 1 : 0;
    }
    return count;
  }

  // The renderer started anew over the room or the demo map, its view drawn twice after generation.
  void Restart() {
    if (!started_) return;
    GetRefAPI()->Shutdown(true);
    started_ = false;
    Hunk_Clear();
  }

  enum class Scene { Room, Demo, Reflective };

  // Generated from the first view (the player may move before the next frame), drawn from the
  // second.
  RgbImage DrawnTwice(bool materials, Scene scene, const refdef_t& generation,
                      const refdef_t& view) {
    Restart();
    Cvar_Set("r_materialSystem", materials ? "1" : "0");
    switch (scene) {
      case Scene::Room:
        LoadRoom();
        break;
      case Scene::Demo:
        LoadDemoMap();
        break;
      case Scene::Reflective:
        LoadReflectiveRoom();
        break;
    }
    if (HasFatalFailure()) return {};
    if (materials && !Generate(generation)) return {};
    Frame(view);
    return Frame(view);
  }

  int frameDraws = 0;
  TestSupport::CaptureTarget capture;
};

INSTANTIATE_TEST_SUITE_P(Threads, MaterialDrawing, ::testing::Values(false),
                         TestSupport::ThreadName);

TEST_P(MaterialDrawing, EachSortRangeDrawsItsPacksOnceAMaterialAndTheSkyAfterItsRange) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  if (!Generate(TestSupport::WorldViewFrom(kRoomEye))) GTEST_SKIP() << "no material system";
  Frame(TestSupport::WorldViewFrom(kRoomEye));
  const MaterialSystem& system = materialSystem;
  const auto heatHaze = MaterialsWhere([](const Material& m) {
    return HasBinder(m, MaterialKind::HeatHaze);
  });
  EXPECT_EQ(heatHaze, 1);
  const auto packSize = [&](int pack) { return int(system.materialPacks[pack].materials.size()); };
  // Drawn per pass of each view: the depth pre-pass, the opaque and the translucent range.
  EXPECT_EQ(frameDraws, packSize(0) + packSize(1) + packSize(2) + heatHaze);
  EXPECT_GT(packSize(0), 0);
  EXPECT_GT(packSize(1), 0);
  EXPECT_GT(packSize(2), 0);

  shader_t* sky = materialCollection.skyShaders.at(0);
  ASSERT_FALSE(sky->noFog);
  struct Range {
    int fromSort, toSort;
    int draws;
    bool sky;        // the sky shader without noFog
    bool noFogSky;   // the same shader with it
  };
  const Range ranges[] = {
      {2, 2, packSize(0), false, false},
      {3, 4, packSize(1), true, false},
      {5, 22, packSize(2) + heatHaze, false, true},
      {2, 22, packSize(0) + packSize(1) + packSize(2) + heatHaze, false, true},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(testing::Message() << range.fromSort << ".." << range.toSort);
    backEnd.skyDrawn = false;
    EXPECT_EQ(DrawsOf(range.fromSort, range.toSort), range.draws);
    EXPECT_EQ(backEnd.skyDrawn, range.sky);
    sky->noFog = true;
    backEnd.skyDrawn = false;
    DrawsOf(range.fromSort, range.toSort);
    EXPECT_EQ(backEnd.skyDrawn, range.noFogSky);
    sky->noFog = false;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(capture.Contains("OpenGL error"));
}

TEST_P(MaterialDrawing, SettingsLeaveMaterialsOutOrDrawThemAgain) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  if (!Generate(TestSupport::WorldViewFrom(kRoomEye))) GTEST_SKIP() << "no material system";
  Frame(TestSupport::WorldViewFrom(kRoomEye));
  const int all = DrawsOf(2, 22);
  const uint32_t depthMaterials = uint32_t(materialSystem.materialPacks[0].materials.size());
  // A heat-haze material draws twice.
  const auto drawsWithout = [](auto leftOut) {
    return MaterialsWhere([&](const Material& m) { return !leftOut(m); }) +
           MaterialsWhere([&](const Material& m) {
             return !leftOut(m) && HasBinder(m, MaterialKind::HeatHaze);
           });
  };
  const auto isFog = [](const Material& m) { return HasBinder(m, MaterialKind::Fog); };
  const auto debugged = [](const Material& m) {
    return HasBinder(m, MaterialKind::Generic3D) || HasBinder(m, MaterialKind::LightMapping);
  };
  const auto translucentDebugged = [&](const Material& m) { return m.sort == 2 && debugged(m); };
  const auto blended = [](const Material& m) { return (m.stateBits & GLS_BLEND_BITS) != 0; };
  const auto aboveBlend = [](const Material& m) { return (m.stateBits & ~GLS_BLEND_BITS) != 0; };
  const auto beyondFirstOpaque = [&](const Material& m) { return m.globalID > depthMaterials; };
  const int outlined = MaterialsWhere([&](const Material& m) {
    return debugged(m) && (m.stateBits & GLS_DEPTHMASK_TRUE) == 0;
  });
  ASSERT_GE(MaterialsWhere(isFog), 1);
  ASSERT_GT(outlined, 0);
  ASSERT_GT(MaterialsWhere(translucentDebugged), 0);
  ASSERT_GT(MaterialsWhere(blended), 0);
  ASSERT_EQ(all, drawsWithout([](const Material&) { return false; }));

  // Latched settings take a restart, and the materials are generated again.
  struct Row {
    std::vector<std::pair<const char*, const char*>> settings;
    int draws;
    bool latched = false;
  };
  const Row rows[] = {
      {{{"r_noFog", "1"}}, drawsWithout(isFog)},
      {{{"r_skavFog", "0"}}, drawsWithout(isFog)},
      {{{"r_showTris", "1"}}, all + outlined},
      {{{"r_showGlobalMaterials", "1"}}, drawsWithout(translucentDebugged), true},
      {{{"r_showGlobalMaterials", "2"}}, drawsWithout(translucentDebugged), true},
      {{{"r_showGlobalMaterials", "3"}}, all, true},
      {{{"r_profilerRenderSubGroups", "1"}, {"r_profilerRenderSubGroupsMode", "0"}},
       drawsWithout(blended), true},
      {{{"r_profilerRenderSubGroups", "1"}, {"r_profilerRenderSubGroupsMode", "1"}},
       drawsWithout(aboveBlend), true},
      {{{"r_profilerRenderSubGroups", "1"}, {"r_profilerRenderSubGroupsMode", "2"}}, all, true},
      // The depth materials and the first opaque one.
      {{{"r_profilerRenderSubGroups", "1"}, {"r_profilerRenderSubGroupsMode", "2"},
        {"r_profilerRenderSubGroupsStage", "0"}},
       drawsWithout(beyondFirstOpaque), true},
      {{{"r_drawworld", "0"}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.settings[0].first << " " << row.settings.back().second);
    for (const auto& [name, value] : row.settings) Cvar_Set(name, value);
    if (row.latched) {
      Restart();
      ASSERT_NO_FATAL_FAILURE(LoadRoom());
      ASSERT_TRUE(Generate(TestSupport::WorldViewFrom(kRoomEye)));
      Frame(TestSupport::WorldViewFrom(kRoomEye));
    }
    EXPECT_EQ(DrawsOf(2, 22), row.draws);
    for (const auto& setting : kSettings) {
      if (std::strcmp(setting[0], "r_materialSystem") != 0) Cvar_Set(setting[0], setting[1]);
    }
    if (row.latched) {
      Restart();
      ASSERT_NO_FATAL_FAILURE(LoadRoom());
      ASSERT_TRUE(Generate(TestSupport::WorldViewFrom(kRoomEye)));
      Frame(TestSupport::WorldViewFrom(kRoomEye));
    }
  }
  // A view without the world draws none of its materials; fog is left out there too.
  refdef_t menu = TestSupport::WorldViewFrom(kRoomEye);
  menu.flags = RDF_NOWORLDMODEL;
  Frame(menu);
  EXPECT_EQ(frameDraws, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The GL's answer for the handles it is told to deny, as the test hook of residency.
std::set<GLuint64> deniedHandles;
int denialsLeft = 0;
PFNGLISTEXTUREHANDLERESIDENTARBPROC realIsResident = nullptr;
GLboolean DenyingIsResident(GLuint64 handle) {
  if (deniedHandles.contains(handle) && denialsLeft != 0) {
    if (denialsLeft > 0) --denialsLeft;
    return GL_FALSE;
  }
  return realIsResident(handle);
}

TEST_P(MaterialDrawing, ANonResidentTextureEvictsTheMaterialsDrawnThisFrame) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  if (!Generate(TestSupport::WorldViewFrom(kRoomEye))) GTEST_SKIP() << "no material system";
  Frame(TestSupport::WorldViewFrom(kRoomEye));
  MaterialSystem& system = materialSystem;
  // The texture most materials hold (the white image): evicting it reaches all of them.
  const auto holdersOf = [&](const Texture* texture) {
    std::vector<Material*> found;
    for (MaterialPack& pack : system.materialPacks) {
      for (Material& material : pack.materials) {
        if (std::ranges::find(material.textures, texture) != material.textures.end()) {
          found.push_back(&material);
        }
      }
    }
    return found;
  };
  Texture* white = nullptr;
  std::vector<Material*> holders;
  for (MaterialPack& pack : system.materialPacks) {
    for (Material& material : pack.materials) {
      ASSERT_TRUE(material.texturesResident);
      for (Texture* texture : material.textures) {
        if (holdersOf(texture).size() > holders.size()) {
          white = texture;
          holders = holdersOf(texture);
        }
      }
    }
  }
  ASSERT_NE(white, nullptr);
  ASSERT_GE(holders.size(), 2u);
  Material& drawn = *holders[0];
  Material& next = *holders[1];
  const auto evict = [&] {
    glMakeTextureHandleNonResidentARB(white->bindlessHandle);
    white->resident = false;
    std::erase(residentTextures, white);
    R_MaterialTextureEvicted(system, white);
  };
  evict();
  for (Material* holder : holders) EXPECT_FALSE(holder->texturesResident);

  realIsResident = __glewIsTextureHandleResidentARB;
  __glewIsTextureHandleResidentARB = DenyingIsResident;
  deniedHandles = {white->bindlessHandle};
  // Refused once: the materials drawn so far give their textures up, then it fits.
  drawn.texturesResident = true;
  system.renderedMaterials = {&drawn};
  denialsLeft = 1;
  R_MakeMaterialTexturesResident(system, next);
  EXPECT_TRUE(capture.Contains(Str::Format("Making material %u textures non-resident (%u)",
                                           drawn.id, uint32_t(drawn.textures.size()))));
  EXPECT_FALSE(drawn.texturesResident);
  EXPECT_TRUE(next.texturesResident);
  EXPECT_TRUE(white->resident);
  EXPECT_TRUE(realIsResident(white->bindlessHandle));
  EXPECT_FALSE(capture.Contains("Not enough texture space"));
  // Refused for good: drawn regardless, with the warning.
  evict();
  denialsLeft = -1;
  R_MakeMaterialTexturesResident(system, next);
  EXPECT_TRUE(capture.Contains("Not enough texture space! Some textures may be missing"));
  EXPECT_TRUE(next.texturesResident);
  __glewIsTextureHandleResidentARB = realIsResident;
  // The next frame makes every evicted material's textures resident again before it draws.
  Frame(TestSupport::WorldViewFrom(kRoomEye));
  for (MaterialPack& pack : system.materialPacks) {
    for (Material& material : pack.materials) {
      EXPECT_TRUE(material.texturesResident);
      for (Texture* texture : material.textures) EXPECT_TRUE(texture->resident);
    }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A new texture mode gives the default-filter textures new handles, the old ones going with
// their samplers: the records hold the new ones, resident when the materials draw.
TEST_P(MaterialDrawing, ATextureModeChangeRewritesTheRecordedHandles) {
  ASSERT_NO_FATAL_FAILURE(LoadRoom());
  if (!Generate(TestSupport::WorldViewFrom(kRoomEye))) GTEST_SKIP() << "no material system";
  const RgbImage before = Frame(TestSupport::WorldViewFrom(kRoomEye));
  const drawSurf_t& vertexLit = SurfaceOf("textures/mat/vertex");
  const Material& material = MaterialOf(vertexLit);
  const Texture& white = *vertexLit.shader->stages[0].bundles[TB_COLORMAP].images[0]->texture;
  const auto recorded = [&] {
    const std::vector<uint32_t> words =
        Stored(GL_SHADER_STORAGE_BUFFER, materialSystem.materialsSSBO);
    uint64_t handle = 0;
    std::memcpy(&handle, &words.at(SlotOf(vertexLit) + MemberOffset(material, "u_ColorMap") / 4),
                sizeof handle);
    return handle;
  };
  const uint64_t old = recorded();
  ASSERT_EQ(old, white.bindlessHandle);
  for (const char* mode : {"GL_NEAREST", "GL_LINEAR_MIPMAP_LINEAR"}) {
    SCOPED_TRACE(mode);
    Cvar_Set("r_textureMode", mode);
    const RgbImage drawn = Frame(TestSupport::WorldViewFrom(kRoomEye));
    EXPECT_EQ(recorded(), white.bindlessHandle);
    EXPECT_TRUE(glIsTextureHandleResidentARB(white.bindlessHandle));
    EXPECT_TRUE(material.texturesResident);
    // One-colour textures look the same under any filter.
    EXPECT_TRUE(TestSupport::ImagesMatch(drawn, before, {3, 0.005}, testing::TempDir(),
                                         std::string("texture_mode_") + mode));
  }
  EXPECT_NE(white.bindlessHandle, old);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(capture.Contains("OpenGL error"));
}

class MaterialComparison : public MaterialDrawing {
 protected:
  // The view drawn with and without the material system, each held two frames: the first after
  // generation draws nothing through the materials.
  void ExpectTheClassicPicture(const char* name, Scene scene, const refdef_t& view,
                               const refdef_t& generation) {
    const bool reflective = scene == Scene::Reflective;
    BuildProgramsOnUse();
    Cvar_Set("r_reflectionMapping", reflective ? "1" : "0");
    Cvar_Set("r_physicalMapping", reflective ? "0" : "1");
    Cvar_Set("r_liquidMapping", reflective ? "1" : "0");
    const RgbImage classic = DrawnTwice(false, scene, view, view);
    if (HasFatalFailure()) return;
    EXPECT_EQ(frameDraws, 0);
    const RgbImage drawn = DrawnTwice(true, scene, generation, view);
    if (HasFatalFailure()) return;
    if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
    EXPECT_GT(frameDraws, 0);
    EXPECT_TRUE(TestSupport::ImagesMatch(drawn, classic, {3, 0.005}, testing::TempDir(),
                                         std::string("material_world_") + name));
    EXPECT_FALSE(capture.Contains("OpenGL error"));
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, MaterialComparison, ::testing::Values(false),
                         TestSupport::ThreadName);

// The room's view from its end (the view from its start is BindlessWorldPictures').
TEST_P(MaterialComparison, TheRoomFromItsEndMatchesTheClassicPicture) {
  const float eye[3] = {480, 48, 80};
  const refdef_t view = TestSupport::WorldViewFrom(eye, 190);
  ExpectTheClassicPicture("room_back", Scene::Room, view, view);
}

TEST_P(MaterialComparison, TheDemoMapMatchesTheClassicPicture) {
  const float eye[3] = {16, 0, 64};
  const refdef_t view = TestSupport::WorldViewFrom(eye);
  ExpectTheClassicPicture("demo", Scene::Demo, view, view);
}

// Reflections and the liquid, generated from another place than the one drawn.
TEST_P(MaterialComparison, TheReflectiveRoomMatchesTheClassicPicture) {
  const float eye[3] = {-100, 0, 128};
  const float start[3] = {-60, 40, 100};
  ExpectTheClassicPicture("reflective", Scene::Reflective, TestSupport::WorldViewFrom(eye),
                          TestSupport::WorldViewFrom(start, 30));
  if (HasFatalFailure() || IsSkipped()) return;
  // The world was gathered by the first probe view, before any probe had its cube: the
  // reflection's record holds the cube of the probe nearest it once they are built.
  const drawSurf_t& chrome = SurfaceOf("textures/shine/chrome");
  const Material& material = MaterialOf(chrome);
  const std::vector<uint32_t> words =
      Stored(GL_SHADER_STORAGE_BUFFER, materialSystem.materialsSSBO);
  uint64_t handle = 0;
  std::memcpy(&handle, &words.at(SlotOf(chrome) + MemberOffset(material, "u_ColorMapCube") / 4),
              sizeof handle);
  const WorldSurfaceRange range = R_WorldSurfaceRange(chrome.surface);
  EXPECT_EQ(handle, RB_NearestProbes(range.origin, 1).images[0]->texture->bindlessHandle);
  EXPECT_NE(handle, rendererGlobals.blackCubeImage->texture->bindlessHandle);
  for (const MaterialKind kind : {MaterialKind::Reflection, MaterialKind::Liquid}) {
    EXPECT_EQ(MaterialsWhere([kind](const Material& m) { return HasBinder(m, kind); }), 1);
  }
  EXPECT_EQ(MaterialsWhere([](const Material& m) {
              return HasBinder(m, MaterialKind::LightMapping) && m.macros.specularMapping;
            }),
            1);
}

}  // namespace
