/*
 * Builds the arguments that start the game in a window of a given size, has a running engine write
 * a screenshot, and reads a rectangle of an image as raw RGB bytes. A test starts the engine with
 * DemoMapInAWindow or TestGameInAWindow, gets a file path from TakeScreenshot and hands it to
 * ReadRegion. Failure comes back as an empty path or an empty vector, so callers have to check for
 * that.
 */
#include "engine/tests/EngineScreenshots.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace TestSupport {
namespace {

constexpr int kFileWaitMsec = 20000;
constexpr int kSettleFrames = 3;

}  // namespace

std::vector<std::string> TestGameInAWindow(int width, int height) {
  return {"-set", "r_mode",         "-1",
          "-set", "r_customwidth",  std::to_string(width),
          "-set", "r_customheight", std::to_string(height),
          "-set", "vm.sgame.type",  "3",
          "-set", "fs_basepak",     "testgame",
          "-set", "net_port",       "0",
          "-set", "net_port6",      "0",
          "-set", "cg_drawView",    "1"};
}

std::vector<std::string> DemoMapInAWindow(int width, int height,
                                          const std::vector<std::string>& more) {
  std::vector<std::string> args = TestGameInAWindow(width, height);
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"+devmap", "demo"});
  return args;
}

std::string TakeScreenshot(EngineProcess& engine, const std::string& name, int holdFrames) {
  const std::string path = engine.HomePath() + "/screenshots/brindlemarch-" + name + ".png";
  // A few frames drawn first: a command runs before the frame it was read in is drawn.
  for (int i = 0; i < kSettleFrames; ++i) engine.QueryCvar("r_mode");
  // A holdFrames of 5 sends "delay 5f screenshotPNG name"; zero or less sends the command bare.
  const std::string delay = holdFrames > 0 ? "delay " + std::to_string(holdFrames) + "f " : "";
  engine.Write(delay + "screenshotPNG " + name + "\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFileWaitMsec);
  // Sizes of 0, 4096, 9000 and 9000 on successive polls return on the fourth.
  std::uintmax_t last = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reads the log meanwhile: the engine's own player logs every snapshot.
    engine.WaitForLog("\n\n\n", 200);
    std::error_code error;
    // With the error_code overload a file that does not exist yet is a reason to poll again, not
    // an exception.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Written in the background: whole once its size stays.
    if (!error && size > 0 && size == last) return path;
    if (!error) last = size;
  }
  return {};
}

std::vector<uint8_t> ReadRegion(const std::string& image, const Region& r, const std::string& out) {
  // The crop geometry puts the size before the offset: x 10, y 20, w 64, h 32 becomes 64x32+10+20.
  const std::string command = "convert '" + image + "' -crop " + std::to_string(r.w) + "x" +
                              std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
                              std::to_string(r.y) + " +repage -depth 8 rgb:'" + out + "'";
  if (std::system(command.c_str()) != 0) return {};
  const std::string bytes = ReadFile(out);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace TestSupport
