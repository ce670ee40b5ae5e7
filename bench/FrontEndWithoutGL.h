// The front end of the frame benchmarks: the command queue without GL on a 1280 x 720 window whose
// back end is skipped, with materials of the benchmark registered after the default one.
#pragma once

#include <cstddef>
#include <span>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/commands/tests/QueueWithoutGL.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/SceneRecords.h"

namespace Bench {

// The model table holds only the bad model of slot 0. The materials keep the sorts they were given;
// their handles and sorted positions follow the default material's.
inline void StartFrontEndWithoutGL(shader_t& defaultShader, std::span<shader_t> shaders) {
  defaultShader.sort = 3;
  TestSupport::StartQueueWithoutGL(defaultShader);
  R_ModelInit();
  Cvar_Set("r_skipBackEnd", "1");
  glConfig.vidWidth = 1280;
  glConfig.vidHeight = 720;
  for (std::size_t i = 0; i < shaders.size(); ++i) {
    shaders[i].index = shaderArrays.count;
    shaders[i].sortedPosition = int(i) + 1;
    shaderArrays.byHandle[std::size_t(shaderArrays.count++)] = &shaders[i];
  }
}

// A view of the whole window without the world, looking down +x.
inline refdef_t WorldlessView() {
  refdef_t view{};
  view.width = 1280;
  view.height = 720;
  view.fovX = 90;
  view.fovY = 59;
  for (int i = 0; i < 3; ++i) view.viewAxis[i][i] = 1;
  view.flags = RDF_NOWORLDMODEL;
  return view;
}

}  // namespace Bench
