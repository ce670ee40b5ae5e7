// The material system's copy of a world surface, its first stage's material and where that
// stage's record lies in the materials buffer, for the tests that read the buffers back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/material/MaterialSystem.h"

// The surface (not a companion) of that shader.
inline const drawSurf_t& SurfaceOf(const char* shader) {
  for (const drawSurf_t& drawSurf : materialSystem.drawSurfs) {
    if (!drawSurf.companion && std::strcmp(drawSurf.shader->name, shader) == 0) return drawSurf;
  }
  ADD_FAILURE() << shader;
  return materialSystem.drawSurfs.front();
}

inline const Material& MaterialOf(const drawSurf_t& drawSurf) {
  const MaterialSurfaceData& data = *drawSurf.materialData;
  return materialSystem.materialPacks[data.materialPackIDs[0]].materials[data.materialIDs[0]];
}

// The word where the surface's first stage's record starts: its draw command's baseInstance
// counts whole strides.
inline std::size_t SlotOf(const drawSurf_t& drawSurf) {
  const Material& material = MaterialOf(drawSurf);
  const uint32_t id = drawSurf.materialData->drawCommandIDs[0];
  return std::size_t(material.drawCommands[id].cmd.baseInstance) * material.stride;
}

// The byte offset of a member of the material's record, as its program lays it out.
inline std::size_t MemberOffset(const Material& material, const char* member) {
  const std::string variable = std::string("materials[0].") + member;
  const GLuint index =
      glGetProgramResourceIndex(material.program, GL_BUFFER_VARIABLE, variable.c_str());
  EXPECT_NE(index, GL_INVALID_INDEX) << member;
  const GLenum property = GL_OFFSET;
  GLint offset = 0;
  glGetProgramResourceiv(material.program, GL_BUFFER_VARIABLE, index, 1, &property, 1, nullptr,
                         &offset);
  return std::size_t(std::max(offset, 0));
}
