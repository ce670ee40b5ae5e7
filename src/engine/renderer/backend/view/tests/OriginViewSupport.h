// The light tests' view: a world seen from the origin along +x with a 90 degree horizontal field
// of view and square pixels, the window a frame of it draws, and how much a point of the world
// changed between two such pictures.
#pragma once

#include <cmath>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace TestSupport {

// The change of a pixel, channel by channel.
struct Change {
  int red, green, blue;
};

struct OriginView {
  int width, height;

  // The window of the view's size, cleared before each view (r_clear, reset by the caller).
  void SetWindow() const {
    Cvar_Set("r_customwidth", std::to_string(width).c_str());
    Cvar_Set("r_customheight", std::to_string(height).c_str());
    Cvar_Set("r_clear", "1");
  }

  float TanY() const { return float(height) / float(width); }

  // The window pixel (rows from the top) that shows the point of the world.
  void PixelOf(float x, float y, float z, int& px, int& py) const {
    px = int((1 - y / x) / 2 * float(width));
    py = int((1 - z / (x * TanY())) / 2 * float(height));
  }

  Change ChangeAt(const RgbImage& before, const RgbImage& after, float x, float y, float z) const {
    int px = 0, py = 0;
    PixelOf(x, y, z, px, py);
    const uint8_t* a = before.At(px, py);
    const uint8_t* b = after.At(px, py);
    return {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  }

  // Draws the view after scene fills the scene; returns the window.
  template <typename Scene>
  RgbImage Drawn(Scene&& scene) const {
    const refexport_t& re = *GetRefAPI();
    re.BeginFrame();
    re.ClearScene();
    scene();
    refdef_t view{};
    view.width = width;
    view.height = height;
    view.fovX = 90;
    view.fovY = 2 * std::atan(TanY()) * 180 / float(M_PI);
    for (int i = 0; i < 3; ++i) view.viewAxis[i][i] = 1;
    re.RenderScene(&view);
    R_SyncRenderThread();
    RgbImage drawn = ReadWindow(width, height);
    re.EndFrame(nullptr, nullptr);
    R_SyncRenderThread();
    return drawn;
  }
};

}  // namespace TestSupport
