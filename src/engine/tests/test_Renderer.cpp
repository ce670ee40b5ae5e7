/*
 * Starts the real executable with command lines that end in "+quit" and judges the renderer by the
 * text it logs and by the exit status. The start, restart and drop tests raise the log level
 * through WithDebugLogs and count messages, so one start or shutdown too many fails just like one
 * too few. The two shader tests cut whole tables out of the log with ListingAt and compare them
 * character by character, column padding included. Each run is a new process, so the tests share
 * nothing but the constant log options.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::CountOf;
using TestSupport::EngineResult;
using TestSupport::RunEngine;

// Suppression is off because the tests count messages that recur within one short run, such as
// "R_Init" after a drop; a repeat held back would spoil the count.
const std::vector<std::string> kDebugLogs = {"-set", "logs.level.default",       "debug",
                                             "-set", "logs.level.glconfig",      "debug",
                                             "-set", "logs.suppression.enabled", "0"};

// The options go in front, so they stand before the "+" commands. The parameter is the function's
// own copy, and the insertion changes neither the shared constant nor a list the caller keeps.
std::vector<std::string> WithDebugLogs(std::vector<std::string> args) {
  args.insert(args.begin(), kDebugLogs.begin(), kDebugLogs.end());
  return args;
}

// Without a display the renderer runs on SDL's offscreen driver.
TEST(Renderer, StartsWithoutADisplayAndRestartsItsWindow) {
  // Mode -1 takes its size from the custom width and height. "+gfxinfo" reports on the first
  // window, "+vid_restart" replaces that window and "+quit" closes the second; the counts below
  // follow from this order.
  EngineResult result =
      RunEngine({WithDebugLogs({"-set", "r_mode", "-1", "-set", "r_customwidth", "320", "-set",
                                "r_customheight", "240", "+gfxinfo", "+vid_restart", "+quit"})});
  ASSERT_EQ(result.status, 0) << result.err;
  // One message comes from the start and one from the restart, which has to pick the offscreen
  // driver again.
  EXPECT_EQ(CountOf(result.err, "SDL using driver \"offscreen\""), 2u) << result.err;
  EXPECT_EQ(CountOf(result.err, "Calling GetRefAPI…"), 2u);
  // The first shutdown belongs to the restart, the second to the quit.
  EXPECT_EQ(CountOf(result.err, "RE_Shutdown( destroyWindow = 1 )"), 2u);
  EXPECT_NE(result.err.find("Display supports any resolution"), std::string::npos);
  // Start-up, "gfxinfo" and the restart each print the report.
  EXPECT_EQ(CountOf(result.err, "MODE: -1, 320 x 240"), 3u);
  // The prefix shows that the debug level from kDebugLogs is in force.
  EXPECT_NE(result.err.find("^5Debug: Hunk_Clear"), std::string::npos);
}

// The "disconnect" command causes the drop: the renderer initialises a second time, but the window
// and SDL's video stay up in between.
TEST(Renderer, ADropRestartsTheRendererInItsWindow) {
  EngineResult result = RunEngine({WithDebugLogs({"-set", "r_mode", "3", "+disconnect", "+quit"})});
  ASSERT_EQ(result.status, 0) << result.err;
  // The shutdown at the quit passes 1, as the test above counts, so the drop alone accounts for
  // this line.
  EXPECT_EQ(CountOf(result.err, "RE_Shutdown( destroyWindow = 0 )"), 1u) << result.err;
  EXPECT_EQ(CountOf(result.err, "----- R_Init -----"), 2u);
  // One SDL_Init against two R_Init lines shows that the second initialisation took over the
  // existing video.
  EXPECT_EQ(CountOf(result.err, "SDL_Init( SDL_INIT_VIDEO )"), 1u);
  EXPECT_EQ(CountOf(result.err, "MODE: 3, 640 x 480"), 2u);
}

// Both attempts have to fail before the start is given up: mode -2 first, then the fallback to
// mode 3.
TEST(Renderer, ARendererWithoutAnyWindowIsFatal) {
  // SDL's dummy driver has no GL: the first mode and then 640x480 fail.
  EngineResult result = RunEngine(
      {.args = {"-set", "r_mode", "-2", "+quit"}, .env = {{"SDL_VIDEODRIVER", "dummy"}}});
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("Setting r_mode -2 failed, falling back on r_mode 3"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("Couldn't load a renderer."), std::string::npos);
  // The environment names a driver here, so the log must not speak of the offscreen one as a
  // replacement.
  EXPECT_EQ(result.err.find("SDL's offscreen driver"), std::string::npos);
}

// The lines between the first dash line after start and the one after the totals.
std::string ListingAt(const std::string& log, std::size_t from) {
  // The width has to equal that of the table's rule; with another length the search would miss it
  // or start inside it.
  const std::string dashes(91, '-');
  std::size_t start = log.find(dashes, from);
  // A missing first rule leaves start at npos, and the search from there finds nothing either, so
  // one check covers both failures.
  std::size_t totals = log.find("total shaders", start);
  if (start == std::string::npos || totals == std::string::npos) return "";
  // The slice runs from the first dash through the line break after the closing rule. It thus ends
  // exactly where the expected strings end, and its size can serve to step to the next table.
  return log.substr(start, log.find('\n', log.find(dashes, totals)) + 1 - start);
}

// Three listings come one after the other: all shaders by handle, all in sort order (chosen by the
// second argument), and those whose names begin with "<fog". The last command evaluates an
// expression.
TEST(Renderer, ListShadersAndShaderexpInTheExecutable) {
  EngineResult result = RunEngine(
      {{"-set", "r_mode", "-1", "-set", "r_customwidth", "320", "-set", "r_customheight", "240",
        "+listShaders", "+listShaders * x", "+listShaders <fog", "+shaderexp 1 + 1", "+quit"}});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string dashes(91, '-');
  const std::string heading =
      dashes + "\n" +
      "num   shaderType shaderSort     stageType              interactLight "
      "stageNumber:shaderName\n" +
      dashes + "\n";
  // The four stages are those of the two default and the two fog shaders; the six defaulted ones
  // show "-" for a stage and add none.
  const std::string footer = dashes + "\n" +
                             "10 total shaders, 4 total stages, largest shader has 1 stages\n" +
                             dashes + "\n";
  // The default shader writes no depth itself: its "$depth" companion does, sorted first.
  const std::string byHandle =
      heading +
      "0     3D_DYNAMIC OPAQUE         DIFFUSEMAP             INTERACTLIGHT 0:<default>\n"
      "1     3D_DYNAMIC DEPTH          COLORMAP               INTERACTLIGHT 0:<default>$depth\n"
      "2     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogEqual>\n"
      "3     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogLE>\n"
      "4     LIGHT      FOG                                                 "
      "-:lights/defaultPointLight (DEFAULTED)\n"
      "5     LIGHT      FOG                                                 "
      "-:lights/defaultProjectedLight (DEFAULTED)\n"
      "6     LIGHT      FOG                                                 "
      "-:lights/defaultDynamicLight (DEFAULTED)\n"
      "7     2D         FOG                                                 -:gfx/2d/bigchars "
      "(DEFAULTED)\n"
      "8     2D         FOG                                                 -:white (DEFAULTED)\n"
      "9     2D         FOG                                                 -:console "
      "(DEFAULTED)\n" +
      footer;
  // Only the first two rows differ from the listing by handle, as DEPTH sorts before OPAQUE. The
  // number is the row's place in this order: "$depth" has 1 above and 0 here.
  const std::string sorted =
      heading +
      "0     3D_DYNAMIC DEPTH          COLORMAP               INTERACTLIGHT 0:<default>$depth\n"
      "1     3D_DYNAMIC OPAQUE         DIFFUSEMAP             INTERACTLIGHT 0:<default>\n"
      "2     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogEqual>\n"
      "3     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogLE>\n"
      "4     LIGHT      FOG                                                 "
      "-:lights/defaultPointLight (DEFAULTED)\n"
      "5     LIGHT      FOG                                                 "
      "-:lights/defaultProjectedLight (DEFAULTED)\n"
      "6     LIGHT      FOG                                                 "
      "-:lights/defaultDynamicLight (DEFAULTED)\n"
      "7     2D         FOG                                                 -:gfx/2d/bigchars "
      "(DEFAULTED)\n"
      "8     2D         FOG                                                 -:white (DEFAULTED)\n"
      "9     2D         FOG                                                 -:console "
      "(DEFAULTED)\n" +
      footer;
  // A filtered listing keeps the numbers 2 and 3 and still totals all 10 shaders, but it counts
  // the stages of the listed rows alone, hence 2.
  const std::string fogOnly =
      heading +
      "2     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogEqual>\n"
      "3     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogLE>\n" +
      dashes + "\n" + "10 total shaders, 2 total stages, largest shader has 1 stages\n" + dashes +
      "\n";
  // The search takes the whole heading, so a line of dashes elsewhere in the log cannot pass for
  // the table.
  std::size_t first = result.err.find(heading);
  ASSERT_NE(first, std::string::npos) << result.err;
  EXPECT_EQ(ListingAt(result.err, first), byHandle);
  // Each later search starts where the table before it should end. If one table has another length
  // than expected, the following offsets shift as well, so read the first failure first.
  std::size_t second = first + byHandle.size();
  EXPECT_EQ(ListingAt(result.err, second), sorted);
  EXPECT_EQ(ListingAt(result.err, second + sorted.size()), fogOnly);
  // Two constants and the addition make the three operations.
  EXPECT_NE(result.err.find("3 total ops\n2.000000 result\n"), std::string::npos);
}

// With the package the 2D shaders find their images and none is marked DEFAULTED. The font page
// takes number 8 and moves "white" and "console" to 9 and 10.
TEST(Renderer, TheDemoBasePackageGivesEveryStartUpShader) {
  EngineResult result =
      RunEngine({{"-set", "fs_basepak", "testgame", "-set", "r_mode", "-1", "-set", "r_customwidth",
                  "320", "-set", "r_customheight", "240", "+listShaders", "+quit"}});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string dashes(91, '-');
  // The light shaders keep no stage without the legacy real-time light renderer. The console font
  // of the package, at 16 points scaled to a 240-pixel screen (2 points), has one glyph page.
  const std::string listing =
      dashes + "\n" +
      "num   shaderType shaderSort     stageType              interactLight "
      "stageNumber:shaderName\n" +
      dashes + "\n" +
      "0     3D_DYNAMIC OPAQUE         DIFFUSEMAP             INTERACTLIGHT 0:<default>\n"
      "1     3D_DYNAMIC DEPTH          COLORMAP               INTERACTLIGHT 0:<default>$depth\n"
      "2     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogEqual>\n"
      "3     3D_DYNAMIC FOG            FOGMAP                 INTERACTLIGHT 0:<fogLE>\n"
      "4     LIGHT      OPAQUE                                              "
      "-:lights/defaultPointLight\n"
      "5     LIGHT      OPAQUE                                              "
      "-:lights/defaultProjectedLight\n"
      "6     LIGHT      OPAQUE                                              "
      "-:lights/defaultDynamicLight\n"
      "7     2D         BLEND0         COLORMAP                             0:gfx/2d/bigchars\n"
      "8     2D         BLEND0         COLORMAP                             "
      "0:fonts/DejaVuSansMono_0_0_2.png\n"
      "9     2D         BLEND0         COLORMAP                             0:white\n"
      "10    2D         BLEND0         COLORMAP                             0:console\n" +
      dashes + "\n" + "11 total shaders, 8 total stages, largest shader has 1 stages\n" + dashes +
      "\n";
  // The search starts at the top of the log, so the table has to hold the first rule of 91 dashes.
  // Its totals add up as 4 + 3 + 4 = 11 shaders and, with no stage for the lights, 4 + 4 = 8
  // stages.
  EXPECT_EQ(ListingAt(result.err, 0), listing);
  // A listing can look right although something was reported on the way, so the log is searched
  // for these complaints too.
  for (const char* warning : {"Couldn't find image", "could not find", "in shader"}) {
    EXPECT_EQ(result.err.find(warning), std::string::npos) << warning << result.err;
  }
}

}  // namespace
