// The executable on the private X server with X input injected by xdotool (XTEST), as a player's
// keyboard and mouse would send it: the engine runs a listen server on the demo map and a test
// client joined to it watches the local player's entity.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/renderer/tests/XvfbDisplay.h"
#include "engine/server/tests/DemoServerTest.h"
#include "engine/tests/EngineScreenshots.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::TestClient;
using Clock = std::chrono::steady_clock;

// Every xdotool run is bounded: a tool waiting for a window event that never comes must not hang
// the test.
constexpr const char* kXdotool = "timeout 10 xdotool ";
constexpr int kWindowWaitMsec = 30000;
constexpr int kLocalPlayer = 0;
constexpr int kSettleSteps = 20;
// The first of the module's buttons in the commands' byte 22, which the game puts in generic1.
constexpr int kAttackBit = 0x01;

// The command's output, or nothing when it failed.
std::optional<std::string> Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
  if (pclose(pipe) != 0) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool Xdotool(const std::string& arguments) {
  return std::system((kXdotool + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

class InjectedInput : public TestSupport::DemoServerTest {
 protected:
  // The windowed engine serving the demo map, its window focused, a watcher joined.
  void StartWindowedServer(const std::vector<std::string>& commands) {
    std::vector<std::string> args = {
        "-set", "r_mode",         "-1",       "-set", "r_customwidth", "320",
        "-set", "r_customheight", "240",      "-set", "vm.sgame.type", "3",
        "-set", "fs_basepak",     "testgame", "-set", "net_port",      "0",
        "-set", "net_port6",      "0"};
    args.insert(args.end(), commands.begin(), commands.end());
    args.push_back("+devmap demo");
    engine_ = std::make_unique<EngineProcess>(EngineProcess::Options{
        .args = args, .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}});
    ASSERT_TRUE(engine_->WaitForLog(TestSupport::kDemoMapStarted)) << engine_->Log();
    ASSERT_TRUE(engine_->WaitForLog("Test game client loaded the level")) << engine_->Log();
    FindServer();
    ASSERT_TRUE(FocusWindow()) << engine_->Log();
    watcher_ = &Join("Watcher");
    ASSERT_TRUE(watcher_->WaitFor([&] { return PlayerX().has_value(); }));
  }

  // Polls for the engine's window, then gives it the keyboard focus: without a window manager
  // nobody else does.
  bool FocusWindow() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWindowWaitMsec);
    while (Clock::now() < deadline) {
      std::optional<std::string> found =
          Output(std::string(kXdotool) + "search --onlyvisible --classname corvex");
      if (found && !found->empty()) {
        window_ = found->substr(0, found->find('\n'));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window_.empty()) return false;
    while (Clock::now() < deadline) {
      Xdotool("windowfocus " + window_);
      if (Output(std::string(kXdotool) + "getwindowfocus") == window_ &&
          engine_->QueryCvar("com_unfocused") == "0") {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::optional<entityState_t> Player() {
    const TestSupport::ClientSnapshot* snapshot = watcher_->LatestSnapshot();
    if (snapshot == nullptr) return std::nullopt;
    for (const entityState_t& entity : watcher_->Entities(*snapshot)) {
      if (entity.number == kLocalPlayer) return entity;
    }
    return std::nullopt;
  }
  std::optional<float> PlayerX() {
    std::optional<entityState_t> player = Player();
    if (!player) return std::nullopt;
    return player->origin[0];
  }
  // Keeps the watcher reading for the given time.
  void Watch(int msec) {
    const auto until = Clock::now() + std::chrono::milliseconds(msec);
    watcher_->WaitFor([&] { return Clock::now() >= until; }, msec + 1000);
  }
  // How far the local player walked while the key was held for the time.
  float WalkedWhileHeld(const std::string& key, int msec) {
    const float start = *PlayerX();
    EXPECT_TRUE(Xdotool("keydown " + key));
    Watch(msec);
    EXPECT_TRUE(Xdotool("keyup " + key));
    // Commands made before the release may still be on their way: until the player stands.
    float last = *PlayerX();
    for (int i = 0; i < kSettleSteps; ++i) {
      Watch(300);
      if (*PlayerX() == last) break;
      last = *PlayerX();
    }
    return last - start;
  }

  TestClient* watcher_ = nullptr;
  std::string window_;
};

TEST_F(InjectedInput, AHeldKeyWalksThePlayerAndItsReleaseStopsIt) {
  ASSERT_NO_FATAL_FAILURE(StartWindowedServer({"+bind hw:w +forward"}));
  EXPECT_GT(WalkedWhileHeld("w", 1000), 20.0f) << engine_->Log();
  const float stopped = *PlayerX();
  Watch(500);
  EXPECT_EQ(*PlayerX(), stopped) << "the release ended the walk";
}

TEST_F(InjectedInput, TheConsoleKeyTakesTheKeysUntilItIsPressedAgain) {
  ASSERT_NO_FATAL_FAILURE(StartWindowedServer({"+bind hw:w +forward"}));
  ASSERT_TRUE(Xdotool("key grave"));
  EXPECT_EQ(WalkedWhileHeld("w", 500), 0.0f) << "the open console takes the key";
  ASSERT_TRUE(Xdotool("key grave"));
  EXPECT_GT(WalkedWhileHeld("w", 500), 0.0f) << engine_->Log();
  // With ALT held the console key passes on: the console stays closed.
  // The input layer asks the key table, which the event loop updates: ALT goes down a moment
  // before, as a player's hand does.
  ASSERT_TRUE(Xdotool("keydown alt"));
  Watch(200);
  ASSERT_TRUE(Xdotool("key grave"));
  ASSERT_TRUE(Xdotool("keyup alt"));
  EXPECT_GT(WalkedWhileHeld("w", 500), 0.0f) << engine_->Log();
  ASSERT_TRUE(Xdotool("key shift+Escape"));
  EXPECT_EQ(WalkedWhileHeld("w", 500), 0.0f) << "SHIFT+ESCAPE opened it";
}

TEST_F(InjectedInput, AltEnterFlipsFullscreen) {
  ASSERT_NO_FATAL_FAILURE(StartWindowedServer({}));
  for (const char* flipped : {"off", "on"}) {
    ASSERT_TRUE(Xdotool("key alt+Return"));
    bool done = false;
    for (int i = 0; i < 50 && !done; ++i) {
      done = engine_->QueryCvar("r_fullscreen") == flipped;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(done) << flipped << "\n" << engine_->Log();
  }
}

// The test game's module asks for relative motion, registers "attack" and "use", binds E to
// "+attack" and takes Q.
TEST_F(InjectedInput, TheModulesMouseModeButtonsAndKeys) {
  ASSERT_NO_FATAL_FAILURE(
      StartWindowedServer({"-set", "cg_inputTest", "1", "+bind hw:q +forward"}));
  EXPECT_EQ(WalkedWhileHeld("q", 500), 0.0f) << "the module took the key: no binding ran";

  ASSERT_TRUE(Xdotool("keydown e"));
  EXPECT_TRUE(watcher_->WaitFor([&] { return (Player()->generic1 & kAttackBit) != 0; }))
      << engine_->Log();
  ASSERT_TRUE(Xdotool("keyup e"));
  EXPECT_TRUE(watcher_->WaitFor([&] { return (Player()->generic1 & kAttackBit) == 0; }));

  const float yaw = Player()->angles[1];
  ASSERT_TRUE(Xdotool("mousemove_relative -- 200 0"));
  EXPECT_TRUE(watcher_->WaitFor([&] { return Player()->angles[1] != yaw; })) << engine_->Log();
}

// Lines typed into the open console: run with "/", said with cl_consoleCommand while playing,
// recalled from the history, completed with TAB and edited with the CTRL keys.
TEST_F(InjectedInput, TheConsoleRunsEditsAndRecallsTypedLines) {
  ASSERT_NO_FATAL_FAILURE(
      StartWindowedServer({"-set", "cl_consoleCommand", "set typedSay", "-set", "typedA", ""}));
  ASSERT_TRUE(Xdotool("key grave"));
  auto typeLine = [&](const std::string& text) {
    EXPECT_TRUE(Xdotool("type --delay 20 '" + text + "'"));
    EXPECT_TRUE(Xdotool("key Return"));
  };
  auto cvarBecomes = [&](const std::string& name, const std::string& value) {
    for (int i = 0; i < 50; ++i) {
      if (engine_->QueryCvar(name) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  typeLine("/set typedA one");
  EXPECT_TRUE(cvarBecomes("typedA", "one")) << engine_->Log();
  typeLine("hello there");
  EXPECT_TRUE(cvarBecomes("typedSay", "hello there")) << engine_->Log();

  // The history: the last command back, its last word changed.
  ASSERT_TRUE(Xdotool("key Up Up BackSpace BackSpace BackSpace"));
  typeLine("two");
  EXPECT_TRUE(cvarBecomes("typedA", "two")) << engine_->Log();

  // CTRL+U empties the line, CTRL+A goes to its start, TAB completes the cvar's name.
  ASSERT_TRUE(Xdotool("type --delay 20 'junk'"));
  ASSERT_TRUE(Xdotool("key ctrl+u"));
  ASSERT_TRUE(Xdotool("type --delay 20 'et typedA'"));
  ASSERT_TRUE(Xdotool("key ctrl+a"));
  ASSERT_TRUE(Xdotool("type --delay 20 '/s'"));
  ASSERT_TRUE(Xdotool("key End"));
  typeLine(" three");
  EXPECT_TRUE(cvarBecomes("typedA", "three")) << engine_->Log();
  ASSERT_TRUE(Xdotool("type --delay 20 '/con_deb'"));
  ASSERT_TRUE(Xdotool("key Tab"));
  typeLine("1");
  EXPECT_TRUE(cvarBecomes("con_debug", "1")) << engine_->Log();
  EXPECT_TRUE(engine_->WaitForLog("]/set typedA one")) << "the line was echoed";
}

// The scrollbar at the console's right edge at 320x240, below its border: its track, and the
// handle, mid-grey, on it.
constexpr TestSupport::Region kScrollbarStrip{313, 10, 2, 108};

bool HandleGrey(const uint8_t* rgb) {
  // Above the first full page the handle reddens: red is not looked at.
  return rgb[1] > 100 && rgb[1] < 160 && std::abs(int(rgb[1]) - int(rgb[2])) < 8;
}

// Paging, the wheel and CTRL+HOME/END move the scrollback, seen in its scrollbar: the row of
// the handle's top in the strip, or -1 without a handle. The opaque background keeps the view
// behind it out of the picture.
TEST_F(InjectedInput, PagingAndTheWheelScrollTheConsole) {
  ASSERT_NO_FATAL_FAILURE(
      StartWindowedServer({"-set", "con_animationType", "0", "-set", "cl_consoleFont", "", "-set",
                           "con_colorAlpha", "1"}));
  ASSERT_TRUE(Xdotool("key grave"));
  // A short scrollback, so that a page moves the handle by a few pixels.
  std::string lines = "clear\n";
  for (int i = 0; i < 30; ++i) lines += "echo filler " + std::to_string(i) + "\n";
  engine_->Write(lines);
  ASSERT_TRUE(engine_->WaitForLog("filler 29"));
  engine_->QueryCvar("r_mode");
  // Nothing logged later (the module's snapshot lines) moves the handle.
  engine_->Write("cl_noprint 1\n");
  int shots = 0;
  auto handleTop = [&] {
    const std::string shot =
        TestSupport::TakeScreenshot(*engine_, "scroll" + std::to_string(shots++));
    EXPECT_FALSE(shot.empty()) << engine_->Log();
    const std::vector<uint8_t> rgb =
        TestSupport::ReadRegion(shot, kScrollbarStrip, engine_->RootPath() + "/s.rgb");
    if (rgb.size() != std::size_t(kScrollbarStrip.w * kScrollbarStrip.h * 3)) {
      ADD_FAILURE() << "no picture";
      return -1;
    }
    for (int y = 0; y < kScrollbarStrip.h; ++y) {
      for (int x = 0; x < kScrollbarStrip.w; ++x) {
        if (HandleGrey(&rgb[std::size_t((y * kScrollbarStrip.w + x) * 3)])) return y;
      }
    }
    return -1;
  };
  // Until the last of the lines are in: two pictures alike.
  int bottom = handleTop();
  for (int previous = -2, i = 0; i < 10 && bottom != previous; ++i) {
    previous = bottom;
    bottom = handleTop();
  }
  ASSERT_GT(bottom, 0) << "a handle at the bottom of the track";
  ASSERT_TRUE(Xdotool("key Prior"));
  const int pagedUp = handleTop();
  EXPECT_LT(pagedUp, bottom) << "page up";
  ASSERT_TRUE(Xdotool("key Prior"));
  EXPECT_LT(handleTop(), pagedUp) << "page up again";
  ASSERT_TRUE(Xdotool("key Next"));
  EXPECT_EQ(handleTop(), pagedUp) << "page down";
  ASSERT_TRUE(Xdotool("key Next"));
  EXPECT_EQ(handleTop(), bottom) << "page down to the bottom";

  ASSERT_TRUE(Xdotool("mousemove --window " + window_ + " 160 60"));
  ASSERT_TRUE(Xdotool("click 4"));
  const int wheeledUp = handleTop();
  EXPECT_LT(wheeledUp, bottom) << "wheel up";
  ASSERT_TRUE(Xdotool("click 5"));
  EXPECT_EQ(handleTop(), bottom) << "wheel down";

  ASSERT_TRUE(Xdotool("key ctrl+Home"));
  const int top = handleTop();
  EXPECT_GE(top, 0);
  EXPECT_LT(top, wheeledUp) << "ctrl+home: the top";
  ASSERT_TRUE(Xdotool("key ctrl+End"));
  EXPECT_EQ(handleTop(), bottom) << "ctrl+end: the bottom";
}

}  // namespace
