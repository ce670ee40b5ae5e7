/*
 * Loads a map by name through the virtual filesystem, from a package folder written into the
 * test's home path, and checks that an entity file beside the map replaces the map's own entity
 * text.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/tests/CmTestSupport.h"

namespace {

class LoadMapFromPackage : public FsTest::FilesystemTest {
 protected:
  void TearDown() override {
    // The map goes first, then the filesystem it was loaded from.
    CM_ClearMap();
    FsTest::FilesystemTest::TearDown();
  }

  void LoadMapPackage(const std::string& entity) {
    const std::string dir = HomePak("map-arena_1.0.cvkdir/");
    FsTest::WriteFile(dir + "maps/arena.bsp", CmTest::BspBytes(CmTest::TwoAreaMap()));
    if (!entity.empty()) FsTest::WriteFile(dir + "maps/arena.ent", entity);
    // The package was just written, so the list of packages must be refreshed before Load can find
    // it.
    FS::RefreshPaks();
    std::error_code err;
    Load("map-arena", err);
    ASSERT_FALSE(err) << err.message();
  }
};

TEST_F(LoadMapFromPackage, ReadsTheMapAndItsEntityFile) {
  LoadMapPackage("");
  CM_LoadMap("arena");
  EXPECT_EQ(cm.numAreas, 2);
  EXPECT_FALSE(cm.perPolyCollision);
  EXPECT_NE(std::string(cm.entityString).find("worldspawn"), std::string::npos);

  const std::string ent = "{\n\"classname\" \"worldspawn\"\n\"perpolycollision\" \"1\"\n}\n";
  // Unloads the first package so that the second load sees the folder with its new entity file.
  FS::PakPath::UnloadAll();
  LoadMapPackage(ent);
  CM_LoadMap("arena");
  EXPECT_EQ(std::string(cm.entityString), ent);
  EXPECT_TRUE(cm.perPolyCollision);
}

TEST_F(LoadMapFromPackage, MissingMapDrops) {
  LoadMapPackage("");
  EXPECT_EQ(CmTest::DropMessage([] { CM_LoadMap("elsewhere"); }),
            "Could not load maps/elsewhere.bsp: No such file (code: 2)");
  EXPECT_EQ(cm.leafs, nullptr);
}

}  // namespace
