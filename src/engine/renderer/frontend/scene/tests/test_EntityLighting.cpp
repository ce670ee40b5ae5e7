// Light from the world's light grid: points sampled between, on and beyond grid points, packed
// samples read back, dark corners, points the cgame module could send (NaN, infinite, huge), and
// an entity's lighting once per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "MapDescription.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/frontend/views/EntityLighting.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/LightGrid.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Sample {
  vec3_t ambient, directed, direction;
};

// A grid of points 64 units apart from the origin, packed as the world loader packs them.
class GridWorld {
 public:
  // Each point takes 8 bytes, 4 in each of two arrays that share this one buffer. The buffer
  // starts zeroed, so points that are never set stay dark.
  GridWorld(int nx, int ny, int nz) : data_(std::size_t(nx * ny * nz) * 8) {
    world_.lightGridBounds[0] = nx;
    world_.lightGridBounds[1] = ny;
    world_.lightGridBounds[2] = nz;
    world_.numLightGridPoints = nx * ny * nz;
    for (int i = 0; i < 3; ++i) {
      world_.lightGridSize[i] = 64;
      world_.lightGridInverseSize[i] = 1 / 64.0f;
    }
    world_.lightGridData1 = data_.data();
    // The second array follows the first: 2 x 2 x 2 points make 64 bytes, split at byte 32.
    world_.lightGridData2 = data_.data() + 4 * world_.numLightGridPoints;
    // The global points into this object, so it must stay where it is while a test samples. A
    // second GridWorld made in the same scope takes over as the current world.
    rendererGlobals.world = &world_;
  }
  ~GridWorld() { rendererGlobals.world = nullptr; }

  void Set(int x, int y, int z, const Sample& s) {
    // x varies fastest, then y, then z. In a 3 x 2 x 2 grid, point (2, 1, 1) is 2 + 3 * (1 + 2 *
    // 1) = 11, the last of the 12.
    const int i = x + world_.lightGridBounds[0] * (y + world_.lightGridBounds[1] * z);
    R_PackLightGridPoint(s.ambient, s.directed, s.direction, world_.lightGridData1 + 4 * i,
                         world_.lightGridData2 + 4 * i);
  }
  void SetAll(const Sample& s) {
    for (int z = 0; z < world_.lightGridBounds[2]; ++z) {
      for (int y = 0; y < world_.lightGridBounds[1]; ++y) {
        for (int x = 0; x < world_.lightGridBounds[0]; ++x) Set(x, y, z, s);
      }
    }
  }
  world_t& world() { return world_; }

 private:
  world_t world_{};
  std::vector<uint8_t> data_;
};

Sample At(float x, float y, float z) {
  const vec3_t point = {x, y, z};
  Sample s{};
  // A result of 1 means that a grid answered; every point a test samples through this helper must
  // get one, even far outside the grid.
  EXPECT_EQ(R_LightForPoint(point, s.ambient, s.directed, s.direction), 1);
  return s;
}

Sample Sampled(const vec3_t point) {
  Sample s{};
  EXPECT_EQ(R_LightForPoint(point, s.ambient, s.directed, s.direction), 1);
  return s;
}

void ExpectNear(const vec3_t actual, const vec3_t expected, float tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " " << i;
}

class EntityLighting : public TestSupport::SceneTest {
 protected:
  void TearDown() override {
    // Also covers tests that set the world themselves, whose local world is gone by now.
    rendererGlobals.world = nullptr;
    SceneTest::TearDown();
  }
};

TEST_F(EntityLighting, PackedSamplesReadBackAsTheyWerePacked) {
  const float diagonal = 1 / std::sqrt(3.0f);
  const Sample cases[] = {
      {{0.5f, 0.25f, 0.75f}, {0, 0, 0}, {0, 0, 1}},                // pure ambient
      {{0, 0, 0}, {0.5f, 0.5f, 0.25f}, {1, 0, 0}},                 // pure directed
      {{0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}, {0, -1, 0}},  // mixed
      {{0.3f, 0.2f, 0.1f}, {0.3f, 0.2f, 0.1f}, {diagonal, diagonal, -diagonal}},
  };
  for (const Sample& packed : cases) {
    // Gives 0, 1, -2 and about 1.73 for the four cases, enough to tell which one failed.
    SCOPED_TRACE(packed.direction[0] + 2 * packed.direction[1]);
    GridWorld grid(2, 2, 2);
    grid.SetAll(packed);
    // Lies off the centre of the cell, but all eight corners are equal, so any weights that sum to
    // 1 must return the packed values.
    const vec3_t between = {20, 40, 10};
    const Sample s = Sampled(between);
    // Two bytes of colour and one of the ambient share: within 1/64 of the packed light, an
    // ambient below r_forceAmbient (latched at 0.125) raised to it.
    const float floor = 0.125f;
    // The floor applies only when all three channels are below it. The second case, with ambient
    // 0, is raised to 0.125; the fourth keeps its blue of 0.1 because red and green are brighter.
    const bool dim =
        packed.ambient[0] < floor && packed.ambient[1] < floor && packed.ambient[2] < floor;
    const vec3_t raised = {floor, floor, floor};
    ExpectNear(s.ambient, dim ? raised : packed.ambient, 1 / 64.0f, "ambient");
    ExpectNear(s.directed, packed.directed, 1 / 64.0f, "directed");
    ExpectNear(s.direction, packed.direction, 0.01f, "direction");
  }
}

TEST_F(EntityLighting, PointsOnBelowAndBeyondTheGridTakeTheNearestRow) {
  GridWorld grid(3, 2, 2);
  grid.SetAll({{0.2f, 0.2f, 0.2f}, {0, 0, 0}, {0, 0, 1}});
  // The two bright points share x index 2 and y index 1 and differ in z, so height makes no
  // difference along that edge of the grid.
  grid.Set(2, 1, 1, {{0.8f, 0.8f, 0.8f}, {0, 0, 0}, {0, 0, 1}});
  grid.Set(2, 1, 0, {{0.8f, 0.8f, 0.8f}, {0, 0, 0}, {0, 0, 1}});
  // 128, 64, 64 divided by the spacing of 64 is exactly point (2, 1, 1), so no neighbour
  // contributes.
  const float bright = At(128, 64, 64).ambient[0];
  const float dim = At(0, 0, 0).ambient[0];
  EXPECT_NEAR(bright, 0.8f, 0.01f);
  EXPECT_NEAR(dim, 0.2f, 0.01f);
  // Beyond the last point on x and y, below the first on z: the same corner row.
  EXPECT_FLOAT_EQ(At(1000, 500, 32).ambient[0], bright);
  // Negative positions are held at index 0 on each axis and must not extrapolate or wrap around.
  EXPECT_FLOAT_EQ(At(-1000, -500, -32).ambient[0], dim);
  // Half way along x between points 1 and 2 on the bright row.
  EXPECT_NEAR(At(96, 64, 64).ambient[0], 0.5f * (bright + dim), 1e-4);
}

TEST_F(EntityLighting, DarkCornersDoNotDarkenAndAllDarkGivesTheAmbientFloor) {
  GridWorld grid(2, 2, 2);
  const Sample lit{{0.4f, 0.4f, 0.4f}, {0.2f, 0.2f, 0.2f}, {0, 0, 1}};
  // The other seven corners keep their zero bytes and count as dark.
  grid.Set(0, 0, 0, lit);
  // At the centre each corner weighs 1/8. Averaging the dark ones in would give an ambient of
  // 0.05; the expected 0.4 shows that only lit corners share the weight.
  const Sample s = At(32, 32, 32);
  EXPECT_NEAR(s.ambient[0], 0.4f, 1 / 64.0f);
  EXPECT_NEAR(s.directed[0], 0.2f, 1 / 64.0f);

  // Replaces the first grid as the current world and is left entirely zero.
  GridWorld dark(2, 2, 2);
  const Sample none = At(32, 32, 32);
  const vec3_t zero = {0, 0, 0}, floor = {0.125f, 0.125f, 0.125f};
  // Tolerance 0, because with no lit corner these are set values rather than results of unpacking.
  ExpectNear(none.ambient, floor, 0, "ambient");
  ExpectNear(none.directed, zero, 0, "directed");
  ExpectNear(none.direction, zero, 0, "direction");
}

TEST_F(EntityLighting, PointsFromTheModuleNeverIndexOutsideTheGrid) {
  GridWorld grid(3, 3, 3);
  grid.SetAll({{0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}, {0, 0, 1}});
  // Each pair is tried with the first value on both x and z, 64 points in all. The only ordinary
  // value, 64, checks that one bad axis does not spoil a good one.
  const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f, -3e9f, 64.0f};
  for (float a : values) {
    for (float b : values) {
      SCOPED_TRACE(testing::Message() << a << " " << b);
      const vec3_t point = {a, b, a};
      const Sample s = Sampled(point);
      // The grid is uniform, so whichever cell is chosen must give 0.5. A NaN that reached the
      // weights would fail this comparison too.
      EXPECT_NEAR(s.ambient[0], 0.5f, 1 / 64.0f);
    }
  }
  // An axis without points is no grid: nothing is written.
  grid.world().lightGridBounds[1] = 0;
  // The sevens are markers: a value written despite the missing grid would replace them.
  vec3_t untouched[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  const vec3_t origin = {0, 0, 0};
  EXPECT_EQ(R_LightForPoint(origin, untouched[0], untouched[1], untouched[2]), 0);
  EXPECT_EQ(untouched[0][0], 7);
  // A negative count has to be refused like zero, not only tested for equality with it.
  grid.world().lightGridBounds[1] = -5;
  EXPECT_EQ(R_LightForPoint(origin, untouched[0], untouched[1], untouched[2]), 0);
}

TEST_F(EntityLighting, AnEntityIsLitOncePerFrameOrByTheDefaults) {
  renderRefdef_t refdef{};
  frameEntity_t entity{};
  entity.e.reType = RT_MODEL;
  // A world without a grid: the fixed defaults.
  world_t bare{};
  // All its grid counts are zero and its data pointers are null, so there is nothing to sample.
  rendererGlobals.world = &bare;
  R_LightEntity(refdef, entity);
  EXPECT_TRUE(entity.lightingReady);
  // The defaults are about 0.376 ambient and 0.910 directed; the default direction below has
  // length 1.
  EXPECT_NEAR(entity.ambientLight[2], 96 / 255.0f, 1e-6);
  EXPECT_NEAR(entity.directedLight[1], 232 / 255.0f, 1e-6);
  const vec3_t defaultDir = {-0.52981275f, 0.52981275f, 0.66226596f};
  ExpectNear(entity.lightDir, defaultDir, 1e-6f, "direction");

  GridWorld grid(2, 1, 1);
  // Both points differ from the default ambient, so sampling the grid again would be visible in
  // the next check.
  grid.Set(0, 0, 0, {{0.2f, 0.2f, 0.2f}, {0, 0, 0}, {0, 0, 1}});
  grid.Set(1, 0, 0, {{0.6f, 0.6f, 0.6f}, {0, 0, 0}, {0, 0, 1}});
  // Already lit this frame: the grid is not asked again.
  R_LightEntity(refdef, entity);
  // lightingReady is still set from the first call, which keeps the default although the current
  // world now has a grid.
  EXPECT_NEAR(entity.ambientLight[2], 96 / 255.0f, 1e-6);

  // The lighting origin, a given point and the minimum light.
  frameEntity_t lit{};
  VectorSet(lit.e.origin, 0, 0, 0);
  VectorSet(lit.e.lightOrigin, 64, 0, 0);
  lit.e.renderFlags = RF_LIGHTING_ORIGIN | RF_MINLIGHT;
  R_LightEntity(refdef, lit);
  // The light origin at x 64 is grid point 1 with 0.6, while the entity's own origin would give
  // 0.2. The minimum light adds 0.125, for 0.725 in total.
  EXPECT_NEAR(lit.ambientLight[0], 0.6f + 0.125f, 1 / 64.0f);
  frameEntity_t atPoint{};
  const vec3_t point = {0, 0, 0};
  R_LightEntity(refdef, atPoint, point);
  EXPECT_NEAR(atPoint.ambientLight[0], 0.2f, 1 / 64.0f);
  // A scene without the world keeps the defaults whatever the grid says.
  frameEntity_t menu{};
  // Changes the refdef shared by the calls above, so this case has to stay last. The entity is a
  // fresh one, because one already lit would return early.
  refdef.flags = RDF_NOWORLDMODEL;
  R_LightEntity(refdef, menu);
  EXPECT_NEAR(menu.ambientLight[2], 96 / 255.0f, 1e-6);
}

// The point queries on a loaded map at points a module could send.
class PointQueries : public TestSupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    R_ModelInit();
    const WorldLoadSettings settings{0, 1, false, true, nullptr, nullptr};
    // The map is built in memory and loaded from its bytes, so the test needs no file on disk. The
    // fixture owns the world and the global only points to it.
    R_LoadWorldFromBytes(world_, "maps/test.bsp", MapWriter::WriteBsp(CmTest::TwoAreaMap()), "",
                         settings, nullptr);
    rendererGlobals.world = &world_;
  }
  void TearDown() override {
    // Cleared before the base class tears down the renderer, so that nothing there sees this map;
    // the world itself is destroyed with the fixture afterwards.
    rendererGlobals.world = nullptr;
    SceneTest::TearDown();
  }
  world_t world_{};
};

TEST_F(PointQueries, RandomHugeInfiniteAndNaNPointsGiveAnswers) {
  // The fixed seed repeats the same points on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(39);
  std::uniform_real_distribution<float> inMap(-600, 600);
  std::uniform_int_distribution<int> pick(0, 9);
  const float special[] = {kNaN,
                           kInf,
                           -kInf,
                           1e30f,
                           -1e30f,
                           std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(),
                           -0.0f};
  // Seven draws in ten are ordinary coordinates. The second draw of 0 to 9 is taken modulo 8, so 8
  // and 9 fall on the first two entries, and NaN and positive infinity come up twice as often as
  // the rest.
  auto coordinate = [&] { return pick(random) < 7 ? inMap(random) : special[pick(random) % 8]; };
  for (int i = 0; i < 2000; ++i) {
    const vec3_t a = {coordinate(), coordinate(), coordinate()};
    const vec3_t b = {coordinate(), coordinate(), coordinate()};
    const bspNode_t* leaf = R_PointInLeaf(a);
    // Stops the test on null, because the next check reads through the pointer.
    ASSERT_NE(leaf, nullptr);
    // Contents of -1 mark an interior node of the tree, so the walk has to end in a real leaf even
    // when comparisons with NaN are false.
    EXPECT_NE(leaf->contents, -1);
    // Which answer is right for such points is left open; the query only has to return a proper
    // yes or no.
    const int visible = R_PointsVisible(a, b);
    EXPECT_TRUE(visible == 0 || visible == 1);
    const int extended = R_PointsVisibleExtended(a, b);
    EXPECT_TRUE(extended == 0 || extended == 1);
    vec3_t ambient, directed, direction;
    // The vectors start uninitialized, so they may be read only after the query reports that it
    // filled them.
    ASSERT_EQ(R_LightForPoint(a, ambient, directed, direction), 1);
    for (int k = 0; k < 3; ++k) {
      // A NaN or infinite coordinate must not reach the light values, where it would spread into
      // everything computed from them.
      EXPECT_TRUE(std::isfinite(ambient[k]) && std::isfinite(directed[k]) &&
                  std::isfinite(direction[k]));
    }
  }
}

}  // namespace
