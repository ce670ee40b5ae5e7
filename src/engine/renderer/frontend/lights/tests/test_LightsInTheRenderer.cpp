// The interaction lists of a started renderer, from a generated map in a package loaded through
// the export table: what a room's light reaches with and without the merged leaf records and under
// either light renderer, and the light debug drawings over the view at the pixels the lists give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "SkeletalExample.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/lights/tests/LightTestRooms.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

using LightTest::kByTheDoor;
using LightTest::kDoorClosed;
using LightTest::kDoorRadius;
using LightTest::kEyeInA;
using LightTest::kLightInA;
using LightTest::kRadius;
using TestSupport::kHeight;
using TestSupport::kWidth;
using TestSupport::RgbImage;

constexpr const char* kShaders[] = {
    "textures/test/wallA", "textures/test/door", "textures/test/wallB", "textures/test/pillar",
    "textures/test/curve", "textures/test/soup", "textures/test/cross"};

std::string ModelShaders() {
  std::string script;
  for (const char* name : {"body", "hat", "red"})
    script += std::string("models/skel/") + name + " { {\ndiffuseMap textures/white\n} }\n";
  return script;
}

std::vector<FsTest::ZipMember> RoomMembers() {
  const ModelWriter::SkeletalModel skeletal = ModelWriter::ExampleSkeletalModel();
  std::string script;
  for (const char* name : kShaders)
    script += std::string(name) + " { {\ndiffuseMap textures/white\n} }\n";
  return {
      {"textures/white.png", TestSupport::SolidPng(4, 4, 128)},
      {"scripts/lights.shader", script},
      {"maps/lights.bsp", MapWriter::WriteBsp(MapWriter::ParseDescription(LightTest::kMap))},
      {"scripts/skel.shader", ModelShaders()},
      {"models/m.md5mesh", ModelWriter::WriteMd5Mesh(skeletal)},
      {"models/m.iqm", ModelWriter::WriteIqm(skeletal)},
      {"byindex.skin", "first models/skel/red\nsecond models/skel/missing\n"},
      {"short.skin", "body models/skel/red\n"},
  };
}

struct SceneLight {
  const float* origin;
  float radius;
  float rgb[3] = {0, 1, 0};
  int flags = 0;  // bit 0: inverse
};

// What one view's interactions held, copied before the frame ends.
struct ViewLists {
  std::vector<interaction_t> interactions;
  std::set<std::string> shaders;
  std::set<int> kinds;
  int types = 0;
  int shadowLod = -1;  // of the first light with interactions
  struct EntitySurface {
    const int32_t* surface;
    std::string shader;
    qhandle_t model;
    int type;
  };
  std::vector<EntitySurface> entitySurfaces;
};

class LightsInTheRenderer : public TestSupport::ShaderRegistryTest {
 protected:
  void TearDown() override {
    for (const char* name : {"r_realtimeLightingRenderer", "r_mergeLeafSurfaces",
                             "r_showLightTransforms", "r_showShadowLod", "r_showLightInteractions",
                             "r_showLightScissors", "r_clear", "r_vboModels"}) {
      Cvar_Reset(name);
    }
    ShaderRegistryTest::TearDown();
  }

  // The renderer started anew with the light renderer and the merged leaf records as given, and
  // the map loaded.
  void Start(const char* lightRenderer, const char* merge) {
    if (started_) {
      re_.Shutdown(true);
      started_ = false;
      Hunk_Clear();
    }
    Cvar_Set("r_clear", "1");
    Cvar_Set("r_realtimeLightingRenderer", lightRenderer);
    Cvar_Set("r_mergeLeafSurfaces", merge);
    StartWith(RoomMembers());
    ASSERT_TRUE(configExt_.realtimeLighting);
    re_.LoadWorld("maps/lights.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
  }

  static refdef_t ViewFromA(uint32_t hiddenAreas) {
    refdef_t view = TestSupport::WorldViewFrom(kEyeInA);
    view.areaMask[0] = uint8_t(hiddenAreas);
    return view;
  }

  // A frame of the view with the lights; window, when given, gets the picture it draws.
  ViewLists Render(const std::vector<SceneLight>& lights, uint32_t hiddenAreas = kDoorClosed,
                   RgbImage* window = nullptr, const std::vector<refEntity_t>& entities = {}) {
    re_.BeginFrame();
    re_.ClearScene();
    for (const refEntity_t& entity : entities) re_.AddRefEntityToScene(&entity);
    for (const SceneLight& light : lights) {
      re_.AddLightToScene(light.origin, light.radius, 1, light.rgb[0], light.rgb[1], light.rgb[2],
                          0, light.flags);
    }
    const refdef_t view = ViewFromA(hiddenAreas);
    re_.RenderScene(&view);
    const viewParameters_t& parms = rendererGlobals.viewParms;
    ViewLists lists;
    lists.interactions.assign(parms.interactions, parms.interactions + parms.numInteractions);
    for (const interaction_t& i : lists.interactions) {
      if (i.entity != &rendererGlobals.worldEntity) {
        lists.entitySurfaces.push_back(
            {i.surface, i.shader->name, i.entity->e.modelHandle, i.type});
        continue;
      }
      lists.shaders.insert(i.shader->name);
      lists.kinds.insert(*i.surface);
      lists.types |= i.type;
    }
    if (parms.numInteractions > 0) lists.shadowLod = parms.interactions[0].light->shadowLod;
    LightTest::ExpectListsLinked(parms);
    if (window != nullptr) {
      R_SyncRenderThread();
      *window = TestSupport::ReadWindow(kWidth, kHeight);
    }
    re_.EndFrame(nullptr, nullptr);
    return lists;
  }

  const refexport_t& re_ = *GetRefAPI();
  TestSupport::CaptureTarget capture;
};

INSTANTIATE_TEST_SUITE_P(Threads, LightsInTheRenderer, ::testing::Values(false),
                         TestSupport::ThreadName);

const std::set<std::string> kLitInA = {"textures/test/pillar", "textures/test/curve",
                                       "textures/test/soup"};

TEST_P(LightsInTheRenderer, ARoomLightReachesItsRoomAndNothingBehindTheClosedDoor) {
  Start("0", "0");
  const ViewLists inA = Render({{kLightInA, kRadius}});
  EXPECT_EQ(inA.shaders, kLitInA);
  EXPECT_EQ(inA.kinds, (std::set<int>{SF_FACE, SF_GRID, SF_TRIANGLES}));
  EXPECT_EQ(inA.types, kInteractionLight);  // no shadow maps by default
  // Room B's walls and ceiling; its floor meets the door's leaf along an edge, so that leaf
  // holds it too.
  const auto wallB = [&](uint32_t hiddenAreas) {
    int reached = 0;
    for (const interaction_t& i : Render({{kByTheDoor, kDoorRadius}}, hiddenAreas).interactions) {
      reached += std::strcmp(i.shader->name, "textures/test/wallB") == 0 &&
                 R_WorldSurfaceBounds(i.surface)[1][2] > 0;
    }
    return reached;
  };
  EXPECT_EQ(wallB(kDoorClosed), 0);
  EXPECT_GT(wallB(0), 0);
}

// Rows that only the started renderer has: the merged leaf records and the tiled renderer, which
// leaves ordinary lights to its tiles and lists only inverse ones.
TEST_P(LightsInTheRenderer, TypeBitsUnderTheLightRenderersAndTheMergedRecords) {
  // A leaf's faces of one shader merge into one record, whose bounds hold them all: room A's
  // walls then reach into the light's bounds. Soups and grids stay apart.
  const std::set<int> apart = {SF_FACE, SF_GRID, SF_TRIANGLES};
  const std::set<int> merged = {SF_VBO_MESH, SF_GRID, SF_TRIANGLES};
  std::set<std::string> litMerged = kLitInA;
  litMerged.insert("textures/test/wallA");
  struct Row {
    const char* lightRenderer;
    const char* merge;
    int flags;
    std::set<int> kinds;  // empty: no interaction
    std::set<std::string> shaders;
  };
  const Row rows[] = {
      {"0", "0", 0, apart, kLitInA},    {"0", "1", 0, merged, litMerged}, {"1", "1", 0, {}, {}},
      {"1", "1", 1, merged, litMerged}, {"1", "0", 1, apart, kLitInA},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("renderer ") + row.lightRenderer + ", merged " + row.merge +
                 ", flags " + std::to_string(row.flags));
    Start(row.lightRenderer, row.merge);
    SceneLight light{kLightInA, kRadius};
    light.flags = row.flags;
    const ViewLists lists = Render({light});
    EXPECT_EQ(lists.kinds, row.kinds);
    EXPECT_EQ(lists.shaders, row.shaders);
    EXPECT_EQ(lists.types, row.kinds.empty() ? 0 : kInteractionLight);
  }
}

// MD5 and IQM entities in the light's room are lit on the surfaces the back end draws them by:
// the MD5 batches with "r_vboModels", its surfaces without, the IQM surfaces either way; each with
// the shader its skin gives and the skin's warnings.
TEST_P(LightsInTheRenderer, SkeletalEntitiesAreLitOnTheirDrawnSurfacesWithTheirSkinsShaders) {
  struct Case {
    const char* skin;
    std::set<std::string> shaders;  // of the MD5 and the IQM model alike
    const char* warning;
  };
  const Case cases[] = {
      {"short.skin",
       {"models/skel/red", "<default>"},
       "no shader for surface 1 in skin short.skin"},
      {"byindex.skin",
       {"models/skel/red", "models/skel/missing"},
       "shader models/skel/missing in skin byindex.skin not found"},
  };
  for (const char* vboModels : {"1", "0"}) {
    SCOPED_TRACE(std::string("r_vboModels ") + vboModels);
    Cvar_Set("r_vboModels", vboModels);
    Start("0", "1");
    const qhandle_t md5 = re_.RegisterModel("models/m.md5mesh");
    const qhandle_t iqm = re_.RegisterModel("models/m.iqm");
    ASSERT_EQ(R_GetModelByHandle(md5)->type, MODEL_MD5);
    ASSERT_EQ(R_GetModelByHandle(iqm)->type, MODEL_IQM);
    std::set<const int32_t*> md5Drawn, iqmDrawn;
    const md5Model_t& md5Model = *R_GetModelByHandle(md5)->md5;
    if (vboModels[0] == '1' && glConfigExt.vboVertexSkinningAvailable) {
      for (const srfVBOMD5Mesh_t& mesh : md5Model.vboSurfaces) md5Drawn.insert(&mesh.surfaceType);
    } else {
      for (const md5Surface_t& surface : md5Model.surfaces) md5Drawn.insert(&surface.surfaceType);
    }
    for (const srfIQModel_t& surface : R_GetModelByHandle(iqm)->iqm->surfaces)
      iqmDrawn.insert(&surface.surfaceType);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.skin);
      const qhandle_t skin = re_.RegisterSkin(c.skin);
      ASSERT_NE(skin, 0);
      std::vector<refEntity_t> entities(2);
      for (std::size_t k = 0; k < entities.size(); ++k) {
        refEntity_t& e = entities[k];
        e.reType = RT_MODEL;
        e.modelHandle = k == 0 ? md5 : iqm;
        e.skinHandle = skin;
        for (int a = 0; a < 3; ++a) e.axis[a][a] = 1;
        VectorSet(e.origin, -64, k == 0 ? 20 : -20, 10);
        e.skeleton.scale = 1;
      }
      capture.Clear();
      const ViewLists lists = Render({{kLightInA, kRadius}}, kDoorClosed, nullptr, entities);
      std::set<std::string> md5Shaders, iqmShaders;
      int md5Lit = 0, iqmLit = 0;
      for (const ViewLists::EntitySurface& lit : lists.entitySurfaces) {
        EXPECT_EQ(lit.type, kInteractionLight);
        const bool isMd5 = lit.model == md5;
        EXPECT_EQ((isMd5 ? md5Drawn : iqmDrawn).count(lit.surface), 1u);
        (isMd5 ? md5Shaders : iqmShaders).insert(lit.shader);
        ++(isMd5 ? md5Lit : iqmLit);
      }
      EXPECT_EQ(md5Lit, int(md5Drawn.size()));
      EXPECT_EQ(iqmLit, int(iqmDrawn.size()));
      EXPECT_EQ(md5Shaders, c.shaders);
      EXPECT_EQ(iqmShaders, c.shaders);
      EXPECT_TRUE(capture.Contains(std::string("Warn: ") + c.warning));
    }
  }
}

// Where a point of the world shows in the window (rows from the top) seen from room A's eye.
struct Pixel {
  float x, y;
};
Pixel PixelOf(const float point[3]) {
  const float d = point[0] - kEyeInA[0];
  return {160 - (point[1] - kEyeInA[1]) / d * 160, 120 - (point[2] - kEyeInA[2]) / d * 160};
}

// The window rectangle that holds the corners of the world box, all in front of the eye.
struct Rect {
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  bool Holds(int x, int y, float margin) const {
    return x >= left - margin && x <= right + margin && y >= top - margin && y <= bottom + margin;
  }
};
Rect RectOfBox(const float mins[3], const float maxs[3]) {
  Rect rect;
  for (int corner = 0; corner < 8; ++corner) {
    const float point[3] = {corner & 1 ? maxs[0] : mins[0], corner & 2 ? maxs[1] : mins[1],
                            corner & 4 ? maxs[2] : mins[2]};
    const Pixel p = PixelOf(point);
    rect.left = std::min(rect.left, p.x);
    rect.right = std::max(rect.right, p.x);
    rect.top = std::min(rect.top, p.y);
    rect.bottom = std::max(rect.bottom, p.y);
  }
  return rect;
}

struct Changes {
  int total = 0, outside = 0, coloured = 0;
};

// The pixels the drawing changed: how many, how many outside the rectangles, and how many show
// the colour.
Changes ChangedPixels(const RgbImage& before, const RgbImage& after, const std::vector<Rect>& rects,
                      const uint8_t rgb[3]) {
  Changes changes;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* a = before.At(x, y);
      const uint8_t* b = after.At(x, y);
      if (std::memcmp(a, b, 3) == 0) continue;
      ++changes.total;
      const bool inside =
          std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.Holds(x, y, 2); });
      changes.outside += !inside;
      changes.coloured +=
          std::abs(b[0] - rgb[0]) + std::abs(b[1] - rgb[1]) + std::abs(b[2] - rgb[2]) <= 6;
    }
  }
  return changes;
}

// The back end draws them from its copy of the view, on the render thread too.
class LightDebugDrawings : public LightsInTheRenderer {};
INSTANTIATE_TEST_SUITE_P(Threads, LightDebugDrawings, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(LightDebugDrawings, ShowTheListsAtTheirPixels) {
  // Apart, the lit surfaces' bounds stay small.
  Start("0", "0");
  SceneLight light{kLightInA, kRadius};
  const uint8_t green[3] = {0, 255, 0};
  // The colours of shadow levels 0 to 4; white for none.
  const uint8_t levels[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                {255, 255, 0}, {255, 0, 255}, {255, 255, 255}};
  RgbImage plain;
  const ViewLists lists = Render({light}, kDoorClosed, &plain);
  ASSERT_FALSE(lists.interactions.empty());
  const int level = lists.shadowLod;
  const uint8_t* levelColor = levels[level >= 0 && level < 5 ? level : 5];
  const float lightMins[3] = {kLightInA[0] - kRadius, kLightInA[1] - kRadius,
                              kLightInA[2] - kRadius};
  const float lightMaxs[3] = {kLightInA[0] + kRadius, kLightInA[1] + kRadius,
                              kLightInA[2] + kRadius};
  const Rect lightRect = RectOfBox(lightMins, lightMaxs);
  std::vector<Rect> litRects;
  for (const interaction_t& i : lists.interactions) {
    const vec3_t* bounds = R_WorldSurfaceBounds(i.surface);
    ASSERT_NE(bounds, nullptr);
    litRects.push_back(RectOfBox(bounds[0], bounds[1]));
  }
  // The scissor in window pixels from the bottom left, as rows from the top.
  const interaction_t& first = lists.interactions.front();
  Rect scissor;
  scissor.left = first.scissorX;
  scissor.right = float(first.scissorX + first.scissorWidth - 1);
  scissor.top = float(kHeight - (first.scissorY + first.scissorHeight));
  scissor.bottom = float(kHeight - 1 - first.scissorY);
  ASSERT_GT(first.scissorWidth, 0);
  ASSERT_GT(first.scissorHeight, 0);

  struct Case {
    const char* cvar;
    std::vector<Rect> rects;
    const uint8_t* rgb;  // of the box's lines; the axes add red, green and blue
  };
  const Case cases[] = {
      {"r_showLightTransforms", {lightRect}, green},
      {"r_showShadowLod", {lightRect}, levelColor},
      {"r_showLightInteractions", litRects, green},
      {"r_showLightScissors", {scissor}, green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cvar);
    Cvar_Set(c.cvar, "1");
    RgbImage drawn;
    Render({light}, kDoorClosed, &drawn);
    Cvar_Set(c.cvar, "0");
    const Changes changes = ChangedPixels(plain, drawn, c.rects, c.rgb);
    EXPECT_GT(changes.coloured, 40);
    EXPECT_EQ(changes.outside, 0);
  }
  // The scissor's lines lie on the pixels just inside its rectangle.
  Cvar_Set("r_showLightScissors", "1");
  RgbImage drawn;
  Render({light}, kDoorClosed, &drawn);
  int onEdge = 0;
  for (int x = int(scissor.left) + 1; x < int(scissor.right); ++x) {
    for (int y : {int(scissor.top), int(scissor.bottom)}) {
      onEdge += drawn.At(x, y)[1] == 255 && drawn.At(x, y)[0] == 0;
    }
  }
  EXPECT_GE(onEdge, int(scissor.right - scissor.left) * 2 - 8);
}

}  // namespace
