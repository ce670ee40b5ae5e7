// The command queue of a registered renderer without any GL, for the queue's tests, fuzz target
// and benchmark: the hunk, the settings, empty frame records and the default material.
#pragma once

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace TestSupport {

// Starts the queue anew; the material must outlive it.
inline void StartQueueWithoutGL(shader_t& defaultShader) {
  static const bool hunk = [] {
    Cvar::SetValue("com_hunkMegs", "256");
    Hunk_Init();
    return true;
  }();
  (void)hunk;
  Hunk_Clear();
  R_RegisterLegacyCvars();
  rendererGlobals = {};
  backEnd = {};
  R_InitFrameData();
  R_InitNextFrame();
  shaderArrays = {};
  shaderArrays.byHandle[0] = &defaultShader;
  shaderArrays.count = 1;
  rendererGlobals.defaultShader = &defaultShader;
  rendererGlobals.registered = true;
}

}  // namespace TestSupport
