// What the client starts and stops around levels and restarts: the renderer with the client's
// shaders and console font, audio, and the cgame module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

using ClientTest::RendererCalls;
using Calls = std::vector<std::string>;

// The client's shaders, then the test game's menu module's font and backdrop for its drawing.
const Calls kRendererStart = {
    "BeginRegistration",        "RegisterShader gfx/2d/bigchars 1", "RegisterShader white 4",
    "RegisterShader console 1", "RegisterShader gfx/2d/bigchars 4", "RegisterShader white 4"};

class ClientSubsystems : public ClientTest::ClientFixture {
 protected:
  // Cvars outlive a fixture, so the fonts chosen by one test are reset before the next one starts.
  ~ClientSubsystems() override {
    for (const char* name : {"cl_consoleFont", "cl_consoleFontScaling"}) Cvar_Reset(name);
  }
};

TEST_F(ClientSubsystems, TheStartRegistersTheClientsShadersAudioAndTheMenus) {
  EXPECT_EQ(RendererCalls(), kRendererStart);
  EXPECT_TRUE(VMTest::Logged(capture_, "Calling GetRefAPI…"));
  EXPECT_TRUE(VMTest::Logged(capture_, "Font file 'fonts/unifont.ttf' not found"));
  EXPECT_TRUE(cls.rendererStarted);
  EXPECT_TRUE(cls.soundStarted);
  EXPECT_TRUE(cls.useLegacyConsoleFont);
  // The fake renderer numbers shaders from 1 after each BeginRegistration, so the handles 1, 2 and
  // 3 prove the order of registration.
  EXPECT_EQ(cls.charSetShader, 1);
  EXPECT_EQ(cls.whiteShader, 2);
  EXPECT_EQ(cls.consoleShader, 3);
  EXPECT_TRUE(cgvm.IsLoaded());
  // The fixture has already started everything; with the list emptied, a second start must add
  // nothing to it.
  RendererCalls().clear();
  CL_StartSubsystems();
  EXPECT_TRUE(RendererCalls().empty()) << "what runs is left running";
}

// The font's size is given for 90 lines of the screen at a scale of 12.
TEST_F(ClientSubsystems, AConsoleFontOfThePackagesIsRegisteredAtItsScaledSize) {
  const std::string pak = root_ + "/paks/fonts_1.0.cvkdir/fonts";
  std::filesystem::create_directories(pak);
  // The fake renderer does not read the file. It only has to exist with a length above 0 to pass
  // the client's check.
  VMTest::WriteFile(pak + "/console.ttf", "not really a font", false);
  // The package directory was made after the fixture's own scan, so the list is refreshed before
  // the package is loaded by name.
  FS::RefreshPaks();
  ASSERT_TRUE(FS_LoadPak("fonts"));
  // With scaling on, the default 16 becomes 16 * 5 / 12 = 6, where 5 is the number of whole
  // 90-line steps in the screen's shorter side. With scaling off, 16 passes unchanged.
  const struct {
    const char* scaling;
    std::string registration;
  } cases[] = {{"1", "RegisterFont fonts/console.ttf 6"},
               {"0", "RegisterFont fonts/console.ttf 16"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scaling);
    Cvar_Set("cl_consoleFont", "fonts/console.ttf");
    Cvar_Set("cl_consoleFontScaling", c.scaling);
    RendererCalls().clear();
    Execute("vid_restart");
    // The font's registration falls between the first and second shader, since the client loads
    // its font right after the character set.
    const Calls expected = {"UnregisterFont all", "Shutdown 1",      kRendererStart[0],
                            kRendererStart[1],    c.registration,    kRendererStart[2],
                            kRendererStart[3],    kRendererStart[4], kRendererStart[5]};
    EXPECT_EQ(RendererCalls(), expected);
    // The fake RegisterFont returns null, so the client stays with the bitmap font although the
    // file was found.
    EXPECT_TRUE(cls.useLegacyConsoleFont) << "the renderer loads no fonts yet";
  }
}

TEST_F(ClientSubsystems, VidRestartLoadsTheLevelAgainInAFreshModule) {
  StartMap();
  // The level must be fully entered first; in a state up to CA_CONNECTED the restart would stop at
  // the menus.
  ASSERT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
  capture_.Clear();
  RendererCalls().clear();
  Execute("vid_restart");
  EXPECT_TRUE(drops_.empty());
  // The module is started for the menus first and loads the level afterwards, so the whole start
  // list comes before the world's calls.
  const Calls expected = {"UnregisterFont all",       "Shutdown 1",       kRendererStart[0],
                          kRendererStart[1],          kRendererStart[2],  kRendererStart[3],
                          kRendererStart[4],          kRendererStart[5],  "SetWorldVisData rows",
                          "LoadWorld maps/local.bsp", "RegisterModel *1", "RegisterShader white 0",
                          "EndRegistration"};
  EXPECT_EQ(RendererCalls(), expected);
  // The restart loads the level but has no snapshot yet, so the client waits in CA_PRIMED until
  // the frames below bring one.
  EXPECT_EQ(cls.state, CA_PRIMED);
  EXPECT_TRUE(cls.cgameStarted);
  EXPECT_TRUE(VMTest::Logged(capture_, "Test game client loaded the level as client 0"));
  EXPECT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; })) << "the next snapshot";
}

TEST_F(ClientSubsystems, SndRestartRestartsAudioThenWhatVidRestartDoes) {
  // Raised so that the line counted below is logged; it is put back afterwards because the setting
  // outlives the test.
  Cvar::SetValue("logs.level.audio", "notice");
  capture_.Clear();
  RendererCalls().clear();
  Execute("snd_restart");
  EXPECT_EQ(capture_.CountContaining("OpenAL System Info:"), 1);
  Cvar::SetValue("logs.level.audio", "warning");
  // The two extra calls are the release of all fonts and the shutdown that come before the new
  // start.
  EXPECT_EQ(RendererCalls().size(), kRendererStart.size() + 2);
  EXPECT_TRUE(cls.soundStarted);
  EXPECT_TRUE(cgvm.IsLoaded());
}

TEST_F(ClientSubsystems, ShutdownAndClearHunkKeepsTheWindow) {
  RendererCalls().clear();
  CL_ShutdownAndClearHunk();
  // No font call is expected: none was registered, so the client's font pointer is null and its
  // release is skipped. The 0 means that the window stays.
  EXPECT_EQ(RendererCalls(), Calls{"Shutdown 0"});
  EXPECT_FALSE(cls.rendererStarted);
  EXPECT_FALSE(cls.soundStarted);
  EXPECT_FALSE(cgvm.IsLoaded());
  CL_StartSubsystems();
  EXPECT_TRUE(cgvm.IsLoaded());
}

// A module that cannot start leaves the client without menus, yet running.
TEST_F(ClientSubsystems, AMenuModuleThatCannotStartIsWarnedAbout) {
  // The running module is stopped first, as a start would otherwise find it loaded and never look
  // at the type.
  CL_ShutdownAndClearHunk();
  Cvar::SetValue("vm.cgame.type", "0");
  capture_.Clear();
  CL_StartSubsystems();
  // Put back before the checks, so that the later teardown and tests find the usual type.
  Cvar::SetValue("vm.cgame.type", "3");
  EXPECT_TRUE(VMTest::Logged(capture_, "Warn: Couldn't start the cgame module: "));
  EXPECT_FALSE(cgvm.IsLoaded());
  EXPECT_TRUE(cls.rendererStarted);
}

}  // namespace
