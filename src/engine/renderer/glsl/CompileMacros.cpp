/*
 * Ties each macro object to one bit of its program's active mask and answers questions about it
 * from its kCompileMacros row. Construction claims the bit and registers the macro; SetEnabled
 * then flips that bit in the program.
 */
#include "engine/renderer/glsl/CompileMacros.h"

#include "engine/renderer/gl/GLConfig.h"

// The bit comes from the number of macros registered so far, so it must be read before
// AddCompileMacro: the first macro gets 1, the third gets 4.
GLCompileMacro::GLCompileMacro(GLShader* shader)
    : bit_(1u << shader->GetCompileMacros().size()), shader_(shader) {
  shader->AddCompileMacro(this);
}

const char* GLCompileMacro::GetName() const { return kCompileMacros[int(GetType())].name; }

bool GLCompileMacro::HasConflictingMacros(std::uint32_t permutation,
                                          const std::vector<GLCompileMacro*>& macros) const {
  // Two numberings meet here: permutation bits follow the program's registration order, conflict
  // bits follow the macro type.
  std::uint32_t conflicts = kCompileMacros[int(GetType())].conflicts;
  for (const GLCompileMacro* macro : macros) {
    if ((permutation & macro->GetBit()) != 0 &&
        (conflicts & CompileMacroBit(macro->GetType())) != 0) {
      return true;
    }
  }
  return false;
}

bool GLCompileMacro::MissesRequiredMacros(std::uint32_t,
                                          const std::vector<GLCompileMacro*>&) const {
  return kCompileMacros[int(GetType())].needsVertexSkinning &&
         !glConfigExt.vboVertexSkinningAvailable;
}

int GLCompileMacro::GetRequiredVertexAttributes() const {
  return kCompileMacros[int(GetType())].requiredAttributes;
}

void GLCompileMacro::SetEnabled(bool enable) {
  if (enable) {
    shader_->activeMacros_ |= bit_;
  } else {
    shader_->activeMacros_ &= ~bit_;
  }
}
