// The scene and 2D calls of the tests' renderer table, recorded apart from the registrations so
// that the module's drawing never shows in the tests that follow the registrations.
#pragma once

#include <string>
#include <vector>

#include "engine/renderer/Renderer.h"

namespace ClientTest {

// One text per call since the last clear ("DrawStretchPic 1 2 3 4 0 0 1 1 5").
std::vector<std::string>& SceneCalls();
// Fills the table's scene, 2D and shader-name slots with recorders.
void AddSceneRecorders(refexport_t& exports);

}  // namespace ClientTest
