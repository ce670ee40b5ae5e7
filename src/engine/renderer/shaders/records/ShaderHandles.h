// The finished shaders by handle and in sort order, which the registry fills and the front and
// back ends read.
//
// Written on the main thread while a shader is made permanent; read by the back end.
#pragma once

#include <array>
#include <cstddef>

#include "engine/renderer/shaders/records/ShaderLimits.h"
#include "engine/renderer/state/ViewRecords.h"

struct shader_t;

struct ShaderArrays {
  std::array<shader_t*, kMaxShaders> byHandle;
  // Non-decreasing sort; equal sorts keep creation order.
  std::array<shader_t*, kMaxShaders> sorted;
  int count;
};
extern ShaderArrays shaderArrays;

// Warns and gives the default shader.
shader_t* R_BadShaderHandle(qhandle_t handle);

// The shader with that handle; a handle outside the registered ones warns and gives the default
// shader. Inline: every queued picture looks its shader up.
inline shader_t* R_GetShaderByHandle(qhandle_t handle) {
  if (unsigned(handle) < unsigned(shaderArrays.count))
    return shaderArrays.byHandle[std::size_t(handle)];
  return R_BadShaderHandle(handle);
}
