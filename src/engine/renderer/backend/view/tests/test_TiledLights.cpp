// The tiled renderer after views of a map-writer room: the light buffer read back against the
// scene's lights, the depth tiles and the light tiles against which lights reach each tile of the
// wall the view faces (and of a quad before it), and the room's walls lit by the tiles. The
// window is no multiple of the 16-pixel tiles, so its last tiles are partial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/view/tests/OriginViewSupport.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/LightBuffer.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

using TestSupport::RgbImage;

constexpr int kWidth = 308, kHeight = 228;
constexpr int kTile = 16, kColumns = 20, kRows = 15;
constexpr int kLightsPerLayer = 16;  // per tile
constexpr float kWall = 200;         // the distance of the wall the view faces
constexpr float kTanX = 1;           // a 90 degree horizontal field of view
constexpr float kTanY = float(kHeight) / float(kWidth);

std::vector<FsTest::ZipMember> RoomMembers() {
  MapWriter::MapDescription room;
  room.rooms.push_back({{{-100, -400, -300}, {kWall, 400, 300}}, 0, "textures/tiles/wall"});
  room.ambient = MapWriter::Vec3{0.1f, 0.1f, 0.1f};
  return {
      {"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
      {"scripts/tiles.shader",
       "textures/tiles/wall { {\ndiffuseMap textures/white\n} }\n"
       "textures/tiles/near { cull none {\nmap textures/white\nrgbGen vertex\n} }\n"},
      {"maps/room.bsp", MapWriter::WriteBsp(room)},
  };
}

// A light in the world the view looks into from the origin along +x.
struct SceneLight {
  float x, y, z, radius;
  float color[3] = {1, 1, 1};
  float intensity = 0.5f;
  int flags = 0;  // bit 0: inverse
};

// Where a point of the world lies in the eye space of the view.
void EyeOf(const float world[3], float eye[3]) {
  eye[0] = -world[1];
  eye[1] = world[2];
  eye[2] = -world[0];
}

constexpr TestSupport::OriginView kView{kWidth, kHeight};

// The nearest and farthest eye distance a tile or a block of pixels shows.
struct DepthRange {
  float nearest = 1e30f, farthest = 0;
};

// A quad at distance depth facing the view, over the window pixels [left, right) × [top,
// bottom).
struct NearQuad {
  float depth;
  int left, top, right, bottom;
  bool Covers(int px, int py) const { return px >= left && px < right && py >= top && py < bottom; }
};

// What the view shows at each pixel (rows from the bottom, as the GL counts them).
float DistanceAt(const NearQuad* quad, int px, int pyFromBottom) {
  if (quad != nullptr && quad->Covers(px, kHeight - 1 - pyFromBottom)) return quad->depth;
  return kWall;
}

DepthRange RangeOfPixels(const NearQuad* quad, int x0, int y0, int size) {
  DepthRange range;
  for (int y = y0; y < y0 + size; ++y) {
    for (int x = x0; x < x0 + size; ++x) {
      float d = DistanceAt(quad, std::min(x, kWidth - 1), std::min(y, kHeight - 1));
      range.nearest = std::min(range.nearest, d);
      range.farthest = std::max(range.farthest, d);
    }
  }
  return range;
}

enum class Reach { No, Yes, Unsure };

// Whether the light's sphere reaches into the tile's part of the view between the depths, as the
// light-tile program decides it; Unsure where a little more or less radius decides otherwise.
Reach ReachesTile(const SceneLight& light, int column, int row, const DepthRange& range) {
  const float world[3] = {light.x, light.y, light.z};
  float eye[3];
  EyeOf(world, eye);
  auto reaches = [&](float radius) {
    float depth = -eye[2];
    if (depth + radius < range.nearest || depth - radius > range.farthest) return false;
    const float stepX = float(kTile) / kWidth * 2, stepY = float(kTile) / kHeight * 2;
    const float lowX = float(column) * stepX - 1, highX = lowX + stepX;
    const float lowY = float(row) * stepY - 1, highY = lowY + stepY;
    const float planes[4][3] = {{1, 0, lowX * kTanX},
                                {-1, 0, -highX * kTanX},
                                {0, 1, lowY * kTanY},
                                {0, -1, -highY * kTanY}};
    for (const auto& n : planes) {
      float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if ((n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2]) / length < -radius) return false;
    }
    return true;
  };
  const bool more = reaches(light.radius + 1.0f), less = reaches(light.radius - 1.0f);
  if (more != less) return Reach::Unsure;
  return more ? Reach::Yes : Reach::No;
}

// The light indexes one tile's texel of one layer of layers lists.
std::vector<int> Decode(const uint32_t texel[4], int layer, int layers) {
  std::vector<int> lights;
  auto entry = [&](int slot) { return int(texel[slot / 4] >> (8 * (slot % 4)) & 0xff); };
  if (entry(0) == 255 && entry(1) == 255) return lights;
  for (int slot = 0; slot < kLightsPerLayer; ++slot) {
    if (slot > 0 && entry(slot) == 0) break;
    lights.push_back(entry(slot) * layers + layer);
  }
  return lights;
}

float RandomIn(uint32_t& seed, float low, float high) {
  seed = seed * 1664525u + 1013904223u;
  return low + (high - low) * float(seed >> 8) / float(1u << 24);
}

trRefLight_t Record(refLightType_t type, const vec3_t origin, const vec3_t target, const vec3_t up,
                    float radius, float scale) {
  trRefLight_t light{};
  light.type = type;
  VectorCopy(origin, light.origin);
  VectorCopy(target, light.projTarget);
  VectorCopy(up, light.projUp);
  light.rotation[3] = 1;
  light.radius = radius;
  VectorSet(light.color, 0.5f, 1, 0.25f);
  light.scale = scale;
  light.firstEntity = light.lastEntity = -1;
  return light;
}

class TiledLights : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    kView.SetWindow();
    Cvar_Set("r_realtimeLightLayers", std::to_string(Layers()).c_str());
    StartWith(RoomMembers());
    ASSERT_TRUE(configExt_.realtimeLighting) << "the tiled renderer is the default";
    ASSERT_EQ(configExt_.realtimeLightLayers, Layers());
    re_.LoadWorld("maps/room.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
    nearShader_ = R_FindShader("textures/tiles/near", shaderKind_t::SHADER_3D_DYNAMIC, 0)->index;
  }
  void TearDown() override {
    Cvar_Set("r_clear", "0");
    Cvar_Reset("r_realtimeLightLayers");
    ShaderRegistryTest::TearDown();
  }

  // The light layers the renderer starts with: by default 4.
  virtual int Layers() const { return 4; }

  // Adds the lights to the scene; the light records that follow them replace the records of the
  // same index, for the kinds the scene API cannot make.
  void AddLights(const std::vector<SceneLight>& lights,
                 const std::vector<std::pair<int, trRefLight_t>>& records = {}) {
    for (const SceneLight& l : lights) {
      const vec3_t origin = {l.x, l.y, l.z};
      re_.AddLightToScene(origin, l.radius, l.intensity, l.color[0], l.color[1], l.color[2], 0,
                          l.flags);
    }
    trRefLight_t* frameLights = R_CurrentFrameData().lights + rendererGlobals.scene.firstLight;
    for (const auto& [index, record] : records) frameLights[index] = record;
  }

  void AddNearQuad(const NearQuad& q) {
    auto y = [&](int px) { return (1 - 2 * float(px) / kWidth) * q.depth * kTanX; };
    auto z = [&](int py) { return (1 - 2 * float(py) / kHeight) * q.depth * kTanY; };
    const float corners[4][2] = {{y(q.left), z(q.top)},
                                 {y(q.right), z(q.top)},
                                 {y(q.right), z(q.bottom)},
                                 {y(q.left), z(q.bottom)}};
    polyVert_t verts[4];
    for (int i = 0; i < 4; ++i) {
      verts[i] = {{q.depth, corners[i][0], corners[i][1]}, {0, 0}, {0, 0, 255, 255}};
    }
    re_.AddPolyToScene(nearShader_, 4, verts, 1, 4);
  }

  // Draws the room from the origin along +x after scene fills the scene; returns the window.
  template <typename Scene>
  RgbImage Drawn(Scene&& scene) {
    return kView.Drawn(scene);
  }

  static std::vector<shaderLight_t> ReadLightBuffer(int count) {
    std::vector<shaderLight_t> records(static_cast<std::size_t>(count));
    glBindBuffer(GL_UNIFORM_BUFFER, rendererGlobals.dlightUBO);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(count * sizeof(shaderLight_t)),
                       records.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return records;
  }

  // The texels of an image, read through the state cache so that it stays true.
  template <typename Texel>
  static std::vector<Texel> ReadImage(image_t* image, GLenum format, GLenum type, int channels) {
    std::vector<Texel> texels(std::size_t(image->width) * image->height * image->layerCount *
                              std::size_t(channels));
    GL_SelectTexture(0);
    GL_Bind(image);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(image->glTarget, 0, format, type, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return texels;
  }

  // Each tile's lights, by layer and then by tile (rows from the bottom).
  std::vector<std::vector<int>> ReadLightTiles() const {
    image_t* image = rendererGlobals.renderTargets.lighttile;
    EXPECT_EQ(image->width, kColumns);
    EXPECT_EQ(image->height, kRows);
    std::vector<uint32_t> texels = ReadImage<uint32_t>(image, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4);
    std::vector<std::vector<int>> tiles(std::size_t(kColumns * kRows));
    for (int layer = 0; layer < Layers(); ++layer) {
      for (int tile = 0; tile < kColumns * kRows; ++tile) {
        std::vector<int> listed =
            Decode(&texels[(std::size_t(layer) * kColumns * kRows + tile) * 4], layer, Layers());
        tiles[std::size_t(tile)].insert(tiles[std::size_t(tile)].end(), listed.begin(),
                                        listed.end());
      }
    }
    for (auto& lights : tiles) std::sort(lights.begin(), lights.end());
    return tiles;
  }

  // Checks every tile's list against the lights (packed: the index of each in the buffer) that
  // reach it, mirroring the 16 a layer holds per tile.
  void ExpectTiles(const std::vector<SceneLight>& packed, const NearQuad* quad, int litTiles,
                   const std::set<int>& everywhere = {}) const {
    const std::vector<std::vector<int>> tiles = ReadLightTiles();
    int checked = 0, lit = 0;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        SCOPED_TRACE(testing::Message() << "tile " << column << ", " << row);
        const DepthRange range = RangeOfPixels(quad, column * kTile, row * kTile, kTile);
        const std::vector<int>& listed = tiles[std::size_t(row * kColumns + column)];
        std::vector<int> perLayer(std::size_t(Layers()), 0);
        std::vector<int> expected;
        bool unsure = false;
        for (int i = 0; i < int(packed.size()); ++i) {
          Reach reach = everywhere.count(i) != 0
                            ? Reach::Yes
                            : ReachesTile(packed[std::size_t(i)], column, row, range);
          if (reach == Reach::Unsure) unsure = true;
          if (reach != Reach::Yes || perLayer[std::size_t(i % Layers())] == kLightsPerLayer)
            continue;
          ++perLayer[std::size_t(i % Layers())];
          expected.push_back(i);
        }
        if (unsure) continue;
        ++checked;
        if (expected.size() > everywhere.size()) ++lit;
        EXPECT_EQ(listed, expected);
      }
    }
    // The scene is meant to leave few tiles to doubt.
    EXPECT_GT(checked, kColumns * kRows * 3 / 4);
    EXPECT_GE(lit, litTiles);
  }

  // A scene of lights about the wall and a quad before it, some behind the wall, some off the
  // view, some between the view and the quad, and a crowd of more than a layer holds per tile;
  // an inverse light takes no place in the buffer, a directional one reaches every tile.
  void ExpectEveryTileLit() {
    const NearQuad quad{120, 37, 21, 141, 109};
    std::vector<SceneLight> lights;
    uint32_t seed = 53;
    for (int i = 0; i < 60; ++i) {
      SceneLight l{RandomIn(seed, 60, 280), RandomIn(seed, -280, 280), RandomIn(seed, -200, 200),
                   RandomIn(seed, 10, 70)};
      if (i == 17) l.flags = 1;
      lights.push_back(l);
    }
    // A crowd where one layer has more than a tile holds.
    for (int i = 0; i < 80; ++i) lights.push_back({190, -60, -60, 25 + float(i % 7)});
    const vec3_t origin = {0, 0, 0}, down = {0, 0, -1}, none = {0, 0, 0};
    const int directional = 30;
    Drawn([&] {
      AddLights(lights, {{directional, Record(RL_DIRECTIONAL, origin, down, none, 1, 1)}});
      AddNearQuad(quad);
    });
    std::vector<SceneLight> packed;
    for (const SceneLight& l : lights) {
      if ((l.flags & 1) == 0) packed.push_back(l);
    }
    ASSERT_EQ(backEnd.tiledLightCount, int(packed.size()));
    ExpectTiles(packed, &quad, 40, {directional - 1});
  }

  const refexport_t& re_ = *GetRefAPI();
  qhandle_t nearShader_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Threads, TiledLights, ::testing::Values(false), TestSupport::ThreadName);

TEST_P(TiledLights, TheLightBufferHoldsTheLightsThatAreNotInverseInTheirOrder) {
  const vec3_t origin = {150, 10, 20}, target = {0, 0, -300}, up = {0, 100, 0}, none = {0, 0, 0};
  std::vector<SceneLight> lights = {
      {150, 40, 0, 100, {1, 0.5f, 0.25f}, 2},
      {150, -40, 0, 80, {1, 1, 1}, 1, 1},  // inverse
      {0, 0, 0, 1},                        // a projective record
      {0, 0, 0, 1},                        // a directional record
      {120, 0, 60, 50, {0, 1, 0}, 0.25f},
  };
  Drawn([&] {
    AddLights(lights, {{2, Record(RL_PROJ, origin, target, up, 300, 0.5f)},
                       {3, Record(RL_DIRECTIONAL, origin, target, none, 1000, 1)}});
  });
  ASSERT_EQ(backEnd.tiledLightCount, 4);
  const std::vector<shaderLight_t> records = ReadLightBuffer(4);
  struct Expected {
    float center[3], radius, color[3], type, direction[3], angle;
  };
  const float spot = std::cos(std::atan2(100.0f, 300.0f));
  const Expected expected[] = {
      {{150, 40, 0}, 100, {8, 4, 2}, 0, {0, 0, 0}, 0},
      {{150, 10, 20}, 300, {1, 2, 0.5f}, 1, {0, 0, -300}, spot},
      {{150, 10, 20}, 1000, {2, 4, 1}, 2, {0, 0, -300}, 0},
      {{120, 0, 60}, 50, {0, 1, 0}, 0, {0, 0, 0}, 0},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const shaderLight_t& r = records[std::size_t(i)];
    const Expected& e = expected[i];
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(r.center[k], e.center[k]);
      EXPECT_FLOAT_EQ(r.color[k], e.color[k]);
      EXPECT_FLOAT_EQ(r.direction[k], e.direction[k]);
    }
    EXPECT_FLOAT_EQ(r.radius, e.radius);
    EXPECT_FLOAT_EQ(r.type, e.type);
    EXPECT_NEAR(r.angle, e.angle, 1e-6);
  }

  // A scene without lights writes nothing, and leaves the tiles of the last one alone.
  std::vector<uint8_t> pattern(sizeof(shaderLight_t) * 4, 0xab);
  glBindBuffer(GL_UNIFORM_BUFFER, rendererGlobals.dlightUBO);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(pattern.size()), pattern.data());
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  Drawn([] {});
  EXPECT_EQ(backEnd.tiledLightCount, 0);
  EXPECT_FALSE(backEnd.lightTilesBuilt);
  std::vector<shaderLight_t> after = ReadLightBuffer(4);
  EXPECT_EQ(std::memcmp(after.data(), pattern.data(), pattern.size()), 0);
}

TEST_P(TiledLights, TheDepthTilesHoldTheNearestAndFarthestDistanceOfTheirPixels) {
  // Edges on no tile border, so that tiles see both the quad and the wall.
  const NearQuad quad{120, 37, 21, 141, 109};
  Drawn([&] {
    AddLights({{180, 0, 0, 30}});
    AddNearQuad(quad);
  });
  ASSERT_TRUE(backEnd.lightTilesBuilt);
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  struct Reduction {
    image_t* image;
    int block;  // window pixels per texel
  };
  for (const Reduction& r :
       {Reduction{targets.depthtile1, 4}, Reduction{targets.depthtile2, kTile}}) {
    SCOPED_TRACE(r.block);
    const int w = (kWidth + r.block - 1) / r.block, h = (kHeight + r.block - 1) / r.block;
    ASSERT_EQ(r.image->width, w);
    ASSERT_EQ(r.image->height, h);
    std::vector<float> texels = ReadImage<float>(r.image, GL_RGBA, GL_FLOAT, 4);
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const DepthRange range = RangeOfPixels(&quad, x * r.block, y * r.block, r.block);
        const float* texel = &texels[(std::size_t(y) * w + x) * 4];
        if (std::abs(texel[0] - range.nearest) > 0.25f ||
            std::abs(texel[1] - range.farthest) > 0.25f) {
          ADD_FAILURE() << "texel " << x << ", " << y << ": " << texel[0] << " .. " << texel[1]
                        << " where " << range.nearest << " .. " << range.farthest;
          if (++mismatches == 5) return;
        }
      }
    }
  }
}

TEST_P(TiledLights, EachTileOfEveryLayerListsTheLightsThatReachIt) { ExpectEveryTileLit(); }

// Three layers: lights 0, 3, 6, ... in the first, 1, 4, 7, ... in the second.
class TiledLightsInThreeLayers : public TiledLights {
 protected:
  int Layers() const override { return 3; }
};
INSTANTIATE_TEST_SUITE_P(Threads, TiledLightsInThreeLayers, ::testing::Values(false),
                         TestSupport::ThreadName);

TEST_P(TiledLightsInThreeLayers, EachTileOfEveryLayerListsTheLightsThatReachIt) {
  ExpectEveryTileLit();
}

using TestSupport::Change;
Change ChangeAt(const RgbImage& before, const RgbImage& after, float x, float y, float z) {
  return kView.ChangeAt(before, after, x, y, z);
}

TEST_P(TiledLights, TheTilesReachTheThousandthOfAThousandAndTwentyFourLights) {
  // One light before the wall's centre; all the others behind the view.
  std::vector<SceneLight> lights(kMaxRefLights, SceneLight{-500, 0, 0, 10});
  lights[1000] = {170, 0, 0, 60, {0, 1, 0}};
  const RgbImage dark = Drawn([] {});
  const RgbImage lit = Drawn([&] { AddLights(lights); });
  ASSERT_EQ(backEnd.tiledLightCount, kMaxRefLights);
  ExpectTiles(lights, nullptr, 4);
  const std::vector<int> only = {1000};
  EXPECT_EQ(ReadLightTiles()[std::size_t((kRows / 2) * kColumns + kColumns / 2)], only);
  const Change centre = ChangeAt(dark, lit, kWall, 0, 0);
  EXPECT_GT(centre.green, 60);
  EXPECT_LT(std::max(centre.red, centre.blue), 16);
}

class TiledLightShading : public TiledLights {};
INSTANTIATE_TEST_SUITE_P(Threads, TiledLightShading, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(TiledLightShading, TheLightMappedWallsShowLitUnlitAndColouredSpots) {
  // Each light 30 units before the wall with a radius of 60: a quarter of its colour at the spot
  // before it, nothing 60 units off.
  const std::vector<SceneLight> lights = {
      {170, 80, 40, 60, {1, 0, 0}},
      {170, -80, 40, 60, {0, 1, 0}},
      {170, 0, -80, 60, {1, 0, 1}},
      // An inverse light lights nothing through the tiles.
      {170, -80, -80, 60, {1, 1, 1}, 0.5f, 1},
  };
  const RgbImage dark = Drawn([] {});
  const RgbImage lit = Drawn([&] { AddLights(lights); });
  struct Probe {
    const char* label;
    float y, z;
    Change low, high;  // the bounds of the change, channel by channel
  };
  const Probe probes[] = {
      {"red", 80, 40, {60, -3, -3}, {255, 16, 16}},
      {"green", -80, 40, {-3, 60, -3}, {16, 255, 16}},
      {"magenta", 0, -80, {60, -3, 60}, {255, 16, 255}},
      {"inverse", -80, -80, {-3, -3, -3}, {3, 3, 3}},
      {"unlit", 150, -120, {-3, -3, -3}, {3, 3, 3}},
  };
  auto within = [](const Change& c, const Change& low, const Change& high) {
    return c.red >= low.red && c.red <= high.red && c.green >= low.green && c.green <= high.green &&
           c.blue >= low.blue && c.blue <= high.blue;
  };
  for (const Probe& p : probes) {
    const Change c = ChangeAt(dark, lit, kWall, p.y, p.z);
    EXPECT_TRUE(within(c, p.low, p.high))
        << p.label << ": " << c.red << ", " << c.green << ", " << c.blue;
  }
  // The light falls off with the distance: half way to the radius it is dimmer than at the spot.
  const Change spot = ChangeAt(dark, lit, kWall, 80, 40);
  const Change aside = ChangeAt(dark, lit, kWall, 80 + 25, 40);
  EXPECT_GT(spot.red, aside.red + 10);
  EXPECT_GT(aside.red, 3);

  // The next scene without lights shows none of the last one's.
  const RgbImage after = Drawn([] {});
  const Change left = ChangeAt(dark, after, kWall, 80, 40);
  EXPECT_TRUE(within(left, {-3, -3, -3}, {3, 3, 3}));
}

}  // namespace
