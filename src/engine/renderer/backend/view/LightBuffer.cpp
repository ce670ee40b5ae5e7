/*
 * Converts the scene's lights to shader records and writes them straight into the mapped uniform
 * buffer. The resulting count in backEnd.tiledLightCount tells the later tile pass how many
 * records are valid, and stays 0 on every path that writes none.
 */
#include "engine/renderer/backend/view/LightBuffer.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/LightBuffer.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The programs take a light's intensity in its colour.
constexpr float kColorScale = 4.0f;

// Zeroed first, so an omni light keeps a zero direction and angle. A colour component of 0.5 with
// a light scale of 2 becomes 0.5 * 2 * 4 = 4.
shaderLight_t RecordOf(const trRefLight_t& light) {
  shaderLight_t record{};
  VectorCopy(light.origin, record.center);
  record.radius = light.radius;
  VectorScale(light.color, light.scale * kColorScale, record.color);
  record.type = float(light.type);
  if (light.type == RL_PROJ) {
    VectorCopy(light.projTarget, record.direction);
    // The cosine of the angle between the cone's axis and its edge: an up length of 3 and a target
    // length of 4 give 0.8.
    record.angle = std::cos(std::atan2(VectorLength(light.projUp), VectorLength(light.projTarget)));
  } else if (light.type == RL_DIRECTIONAL) {
    VectorCopy(light.projTarget, record.direction);
  }
  return record;
}

// Writes the records of the lights that are not inverse into out, packed; returns how many.
int PackShaderLights(const trRefLight_t* lights, int count, shaderLight_t* out) {
  int written = 0;
  for (int i = 0; i < count; ++i) {
    // Inverse lights darken through their interactions, never through the tiles.
    if (lights[i].inverse) continue;
    // Each record is built aside and stored whole, as the mapping is write-only. Five lights with
    // two inverse ones fill slots 0 to 2.
    out[written++] = RecordOf(lights[i]);
  }
  return written;
}

}  // namespace

const RenderCommand* RB_SetupLights(const SetupLightsCommand& command) {
  GL_LogComment("--- SetupLightsCommand::ExecuteSelf ---\n");
  backEnd.tiledLightCount = 0;
  backEnd.lightTilesBuilt = false;
  const renderRefdef_t& refdef = command.refdef;
  const GLuint buffer = rendererGlobals.dlightUBO;
  // Also keeps the mapping below from being asked for zero bytes, which GL refuses.
  if (refdef.numLights <= 0 || buffer == 0) return NextCommand(&command);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer);
  // Sized for all lights, inverse ones included, so packing cannot overrun it. The old contents
  // are dropped, leaving the bytes past the packed records undefined.
  void* mapped = glMapBufferRange(GL_UNIFORM_BUFFER, 0,
                                  GLsizeiptr(refdef.numLights) * GLsizeiptr(sizeof(shaderLight_t)),
                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (mapped != nullptr) {
    backEnd.tiledLightCount =
        PackShaderLights(refdef.lights, refdef.numLights, static_cast<shaderLight_t*>(mapped));
    glUnmapBuffer(GL_UNIFORM_BUFFER);
  } else {
    Log::Warn("SetupLightsCommand: the light buffer cannot be mapped");
  }
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  return NextCommand(&command);
}
