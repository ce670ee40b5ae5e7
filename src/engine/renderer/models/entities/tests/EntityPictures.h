// What the model pictures share: a view of the whole window, one frame drawing an entity over a
// plain background and reading the window back, and shaders of one flat colour.
#pragma once

#include <cstdint>
#include <string>

#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace TestSupport {

constexpr std::uint32_t kPictureBackground = 0x2040a0;

// The window's view along +x from the origin, without a world.
inline refdef_t PictureView() {
  refdef_t view{};
  view.width = glConfig.vidWidth;
  view.height = glConfig.vidHeight;
  view.fovX = 90;
  view.fovY = 73.739795f;  // square pixels at 4:3
  for (int a = 0; a < 3; ++a) view.viewAxis[a][a] = 1;
  view.flags = RDF_NOWORLDMODEL;
  return view;
}

// One frame of the entity over the background shader stretched in kPictureBackground.
inline RgbImage DrawEntityPicture(const refEntity_t& entity, qhandle_t background) {
  const refexport_t* re = GetRefAPI();
  const refdef_t view = PictureView();
  re->BeginFrame();
  const float color[4] = {float(kPictureBackground >> 16 & 255) / 255,
                          float(kPictureBackground >> 8 & 255) / 255,
                          float(kPictureBackground & 255) / 255, 1};
  re->SetColor(color);
  re->DrawStretchPic(0, 0, float(view.width), float(view.height), 0, 0, 1, 1, background);
  re->SetColor(nullptr);
  re->ClearScene();
  re->AddRefEntityToScene(&entity);
  re->RenderScene(&view);
  R_SyncRenderThread();
  RgbImage drawn = ReadWindow(view.width, view.height);
  re->EndFrame(nullptr, nullptr);
  return drawn;
}

// A two-sided shader of one colour 0xRRGGBB.
inline std::string FlatColourShader(const std::string& name, std::uint32_t rgb) {
  return name + " {\ncull none\n{\nmap $whiteimage\nrgbGen const ( " +
         std::to_string((rgb >> 16) & 255) + " " + std::to_string((rgb >> 8) & 255) + " " +
         std::to_string(rgb & 255) + " )\n}\n}\n";
}

}  // namespace TestSupport
