#pragma once
// Screenshots of a running engine and regions of image files, for the tests that look at what
// the real executable drew.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tests/EngineProcess.h"

namespace TestSupport {

struct Region {
  int x, y, w, h;
};

// The options that start the test game in a window of that size, drawing the level's view.
std::vector<std::string> TestGameInAWindow(int width, int height);
// Those, then more options (before the map starts), then the demo map.
std::vector<std::string> DemoMapInAWindow(int width, int height,
                                          const std::vector<std::string>& more = {});

// A screenshot's path once the engine wrote it whole, or empty; taken holdFrames frames after the
// command was read, when that is given.
std::string TakeScreenshot(EngineProcess& engine, const std::string& name, int holdFrames = 0);

// The region's RGB bytes of an image file, through ImageMagick; empty when that failed.
std::vector<uint8_t> ReadRegion(const std::string& image, const Region& r, const std::string& out);

}  // namespace TestSupport
