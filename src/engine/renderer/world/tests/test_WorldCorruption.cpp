// Truncated and damaged maps against the world loader: each loads or is refused, never read past
// its lumps. Run in the sanitizer build, where a stray read fails the test.
#include <cstdint>
#include <random>
#include <string>

#include "MapDescription.h"
#include "engine/bsp/BspFormat.h"
#include "engine/renderer/world/tests/WorldTestSupport.h"
#include "engine/server/cm/tests/CmTestSupport.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using CmTest::LumpOffset;
using CmTest::PutInt;

class WorldCorruption : public WorldTest::WorldLoad {
 protected:
  WorldCorruption() {
    MapWriter::MapDescription map = CmTest::TwoAreaMap();
    map.fogs = {{{{16, -96, 0}, {128, 96, 64}}}};
    valid_ = MapWriter::WriteBsp(map);
  }
  // Starts each load afresh: the hunk and the model table as at a renderer start.
  std::string Reload(const std::string& bsp) {
    SetUp();
    return Refusal(bsp);
  }
  std::string valid_;
};

TEST_F(WorldCorruption, EveryTruncationIsRefused) {
  ASSERT_EQ(Reload(valid_), "");
  for (std::size_t length = 0; length < valid_.size(); length++) {
    EXPECT_NE(Reload(valid_.substr(0, length)), "") << length;
  }
}

// Every 32-bit field before the lightmaps (the header, the records and their indexes) set to
// values that lie outside any range of the map.
TEST_F(WorldCorruption, EveryFieldTakesHostileValues) {
  const std::size_t end = LumpOffset(valid_, Bsp::LUMP_LIGHTMAPS);
  int refused = 0;
  for (std::size_t at = 0; at + 4 <= end; at += 4) {
    for (std::int32_t value : {-1, -2, 0x7fffffff, std::int32_t(0x80000000), 1 << 20}) {
      std::string bsp = valid_;
      PutInt(bsp, at, value);
      refused += Reload(bsp) != "";
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(WorldCorruption, RandomDamageNeverCrashes) {
  std::mt19937 random(4321);
  std::uniform_int_distribution<std::size_t> where(0, valid_.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 400; round++) {
    std::string bsp = valid_;
    for (int i = 0; i <= round % 4; i++) bsp[where(random)] = static_cast<char>(byte(random));
    Reload(bsp);
  }
}

}  // namespace
