// Fog with a loaded map-writer world in views of the started renderer: a fog volume's surfaces get
// fog companions that draw the fog's colour over them, polygons and sprites take the volume by
// their bounds, and a global fog thickens with the distance over the whole view; "r_noFog" 1
// leaves them all clear.
#include <gtest/gtest.h>

#include <map>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SurfaceTypes.h"

namespace {

using TestSupport::RgbImage;

// One room with red walls. A white tile lies on the floor under a blue fog volume whose top is
// its visible side; the view looks straight down onto it from above the fog.
MapWriter::MapDescription TileRoom() {
  MapWriter::MapDescription map;
  map.rooms = {{{{-256, -128, 0}, {256, 128, 128}}, 0}};
  map.faces = {{{{{64, -64, 1}, {192, -64, 1}, {192, 64, 1}, {64, 64, 1}}}, "textures/test/tile"}};
  map.fogs = {{{{64, -64, 0}, {192, 64, 48}}, "textures/test/fog", 5}};
  return map;
}

// The same room in a green fog of the whole world, without the tile's volume.
MapWriter::MapDescription GlobalFogRoom() {
  MapWriter::MapDescription map;
  map.rooms = {{{{-256, -128, 0}, {256, 128, 128}}, 0}};
  MapWriter::Fog fog;
  fog.shader = "textures/test/globalfog";
  fog.global = true;
  map.fogs = {fog};
  return map;
}

std::vector<FsTest::ZipMember> FogMembers() {
  std::vector<FsTest::ZipMember> members = TestSupport::ViewShaders();
  members.push_back(
      {"scripts/fog.shader",
       "textures/corvex/wall { {\nmap textures/white\nrgbGen const ( 1 0 0 )\n} }\n"
       "textures/test/tile { {\nmap textures/white\nrgbGen const ( 1 1 1 )\n} }\n"
       "textures/test/sprite { cull none {\nmap textures/white\nrgbGen const ( 1 1 1 )\n} }\n"
       "textures/test/fog {\nsurfaceparm fog\nsurfaceparm nodraw\nfogParms ( 0 0 1 ) 8\n}\n"
       "textures/test/globalfog {\nsurfaceparm fog\nsurfaceparm nodraw\n"
       "fogParms ( 0 1 0 ) 1024\n}\n"});
  members.push_back({"maps/tile.bsp", MapWriter::WriteBsp(TileRoom())});
  members.push_back({"maps/global.bsp", MapWriter::WriteBsp(GlobalFogRoom())});
  return members;
}

class FogDrawing : public TestSupport::ViewTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_clear", "1");
    StartWith(FogMembers());
    RegisterShaders();
  }

  void TearDown() override {
    Cvar_Set("r_clear", "0");
    Cvar_Set("r_noFog", "0");
    ShaderRegistryTest::TearDown();
  }

  void Load(const char* name) {
    re_.LoadWorld(name);
    ASSERT_NE(rendererGlobals.world, nullptr);
  }

  // The view from (128, 0, 120) looking down, +y to the left; the scene is queued, not drawn.
  static refdef_t DownView() {
    refdef_t view = View(0);
    VectorSet(view.viewOrigin, 128, 0, 120);
    VectorSet(view.viewAxis[0], 0, 0, -1);
    VectorSet(view.viewAxis[1], 0, 1, 0);
    VectorSet(view.viewAxis[2], 1, 0, 0);
    return view;
  }

  // The view along +x from (-200, 0, 64), drawn.
  RgbImage DrawnAlongX() {
    re_.BeginFrame();
    re_.ClearScene();
    refdef_t view = View(0);
    VectorSet(view.viewOrigin, -200, 0, 64);
    re_.RenderScene(&view);
    RgbImage drawn = Drawn();
    End();
    return drawn;
  }

  RgbImage DrawnDown() {
    re_.BeginFrame();
    re_.ClearScene();
    refdef_t view = DownView();
    re_.RenderScene(&view);
    RgbImage drawn = Drawn();
    End();
    return drawn;
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, FogDrawing, ::testing::Bool(), TestSupport::ThreadName);

const uint8_t* Pixel(const RgbImage& image, int x, int y) { return image.At(x, y); }

TEST_P(FogDrawing, AFogVolumesSurfacesGetFogCompanionsThatDrawItsColour) {
  Load("maps/tile.bsp");
  ASSERT_EQ(rendererGlobals.world->numFogs, 2);
  re_.BeginFrame();
  re_.ClearScene();
  refdef_t view = DownView();
  re_.RenderScene(&view);
  const auto views = QueuedOf<DrawViewCommand>();
  ASSERT_FALSE(views.empty());
  const viewParameters_t& parms = views.front()->viewParms;
  int fogged = 0;
  for (int i = 0; i < parms.numDrawSurfs; ++i) {
    const drawSurf_t& s = parms.drawSurfs[i];
    if (s.companion || s.fogIndex == 0) continue;
    ++fogged;
    EXPECT_EQ(s.fogIndex, 1);
    ASSERT_NE(s.fogCompanion, nullptr);
    EXPECT_TRUE(s.fogCompanion->companion);
    EXPECT_EQ(s.fogCompanion->fogIndex, 1);
    EXPECT_EQ(s.fogCompanion->shader, s.shader->fogPassShader);
  }
  EXPECT_EQ(fogged, 1) << "the tile alone lies in the volume";
  Drawn();
  End();

  // The tile, 119 units below the eye, fills the window's middle: blue under the fog, white
  // without it; the floor around it stays red either way.
  const RgbImage foggy = DrawnDown();
  const uint8_t* tile = Pixel(foggy, 160, 120);
  EXPECT_GT(tile[2], tile[0] + 60) << int(tile[0]) << " " << int(tile[1]) << " " << int(tile[2]);
  const uint8_t* floor = Pixel(foggy, 4, 120);
  EXPECT_GT(floor[0], 200);
  EXPECT_LT(floor[2], 40);
  Cvar_Set("r_noFog", "1");
  const RgbImage clear = DrawnDown();
  tile = Pixel(clear, 160, 120);
  EXPECT_GT(tile[0], 200);
  EXPECT_GT(tile[2], 200);
}

TEST_P(FogDrawing, PolygonsTakeAVolumeTheyTouchAndSpritesOneTheyOverlap) {
  Load("maps/tile.bsp");
  const qhandle_t sprite = Shader("textures/test/sprite");
  re_.BeginFrame();
  re_.ClearScene();
  // A triangle whose bounds end on the volume's top face, and one just above it.
  const float heights[2] = {48, 49};
  for (float z : heights) {
    polyVert_t verts[3] = {{{100, -8, z}, {0, 0}, {255, 255, 255, 255}},
                           {{100, 8, z}, {1, 0}, {255, 255, 255, 255}},
                           {{110, 0, z + 8}, {0, 1}, {255, 255, 255, 255}}};
    re_.AddPolyToScene(sprite, 3, verts, 1, 3);
  }
  // A sprite of radius 0 on the top face, and one of radius 4 reaching into the volume.
  const float radii[2] = {0, 4};
  for (float radius : radii) {
    refEntity_t entity{};
    entity.reType = RT_SPRITE;
    entity.shaderHandle = sprite;
    entity.radius = radius;
    VectorSet(entity.origin, radius == 0 ? 150 : 160, 0, 48);
    re_.AddRefEntityToScene(&entity);
  }
  refdef_t view = DownView();
  re_.RenderScene(&view);
  const auto views = QueuedOf<DrawViewCommand>();
  ASSERT_FALSE(views.empty());
  const viewParameters_t& parms = views.front()->viewParms;
  // Fog by polygon height and by sprite radius.
  std::map<float, int> polygonFogs, spriteFogs;
  for (int i = 0; i < parms.numDrawSurfs; ++i) {
    const drawSurf_t& s = parms.drawSurfs[i];
    if (s.companion) continue;
    if (*s.surface == SF_POLY) {
      polygonFogs[reinterpret_cast<const srfPoly_t*>(s.surface)->verts[0].position[2]] = s.fogIndex;
    }
    if (*s.surface == SF_ENTITY) spriteFogs[s.entity->e.radius] = s.fogIndex;
  }
  EXPECT_EQ(polygonFogs, (std::map<float, int>{{48, 1}, {49, 0}}));
  EXPECT_EQ(spriteFogs, (std::map<float, int>{{0, 0}, {4, 1}}));
  Drawn();
  End();
}

TEST_P(FogDrawing, AGlobalFogThickensWithTheDistanceOverTheWholeView) {
  Load("maps/global.bsp");
  ASSERT_EQ(rendererGlobals.world->globalFog, 1);
  // The far wall, 456 units ahead, turns more green than red; the side wall at the window's edge,
  // nearer, keeps more of its red.
  const RgbImage foggy = DrawnAlongX();
  const uint8_t* far = Pixel(foggy, 160, 120);
  const uint8_t* near = Pixel(foggy, 2, 120);
  EXPECT_GT(far[1], far[0]) << int(far[0]) << " " << int(far[1]) << " " << int(far[2]);
  EXPECT_GT(far[1], 60);
  EXPECT_GT(near[0], far[0] + 20) << int(near[0]) << " " << int(near[1]);
  EXPECT_LT(near[1], far[1]);
  Cvar_Set("r_noFog", "1");
  const RgbImage clear = DrawnAlongX();
  far = Pixel(clear, 160, 120);
  EXPECT_GT(far[0], 200);
  EXPECT_LT(far[1], 40);
}

}  // namespace
