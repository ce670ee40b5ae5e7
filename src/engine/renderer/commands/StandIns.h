// What the command queue and frames need of the scene and the material system before those exist,
// with the signatures their owners will give them.
#pragma once

#include <cstddef>

#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/ViewRecords.h"

struct image_t;

// FIXME: the material records hold only what the command queue reads until the shader registry
// builds them.
struct shaderStage_t {
  image_t* firstImage;  // the stage's first image, or null
};

struct shader_t {
  char name[64];
  int index;  // its handle
  int numStages;
  shaderStage_t** stages;
};

// Warns and gives the default shader.
shader_t* R_BadShaderHandle(qhandle_t handle);

// The shader with that handle; a handle outside the registered ones warns and gives the default
// shader. Inline: every queued picture looks its shader up.
inline shader_t* R_GetShaderByHandle(qhandle_t handle) {
  if (std::size_t(unsigned(handle)) < rendererGlobals.shaders.size()) {
    return rendererGlobals.shaders[std::size_t(handle)];
  }
  return R_BadShaderHandle(handle);
}

// FIXME: belongs to the scene. Moves the front end to the other frame record with r_smp, empties
// the record's command list and clears the frame's and scene's counters.
void R_InitNextFrame();
