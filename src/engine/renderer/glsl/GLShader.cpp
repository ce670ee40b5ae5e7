/*
 * Turns the active macros and a deform index into a linked permutation, and owns the GL objects of
 * those permutations. A bind that finds no built record comes to BuildProgram, which has the
 * manager fill the table and then looks again. The bases must have registered their macros and
 * uniforms before the manager loads the texts, since the table size and the uniform layout are
 * taken from those lists.
 */
#include "engine/renderer/glsl/GLShader.h"

#include "engine/core/Format.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/glsl/CompileMacros.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/GLUniform.h"

const char* const kVertexAttributeNames[kVertexAttributeCount] = {
    "attr_Position",    "attr_TexCoord0", "attr_QTangent",  "attr_Color",
    "attr_BoneFactors", "attr_Position2", "attr_QTangent2",
};

GLShader::GLShader(std::string name, std::string mainShaderName, int requiredAttributes,
                   bool materialVariant)
    : GLShader(std::move(name), std::move(mainShaderName), requiredAttributes,
               ShaderStages::VERTEX_FRAGMENT, materialVariant) {}

// The registration lists are still empty here: GLShader is constructed before the uniform and
// macro bases, which add themselves afterwards.
GLShader::GLShader(std::string name, std::string mainShaderName, int requiredAttributes,
                   ShaderStages stages, bool materialVariant)
    : name_(std::move(name)),
      mainShaderName_(std::move(mainShaderName)),
      materialVariant_(materialVariant),
      requiredVertexAttributes_(requiredAttributes),
      manager_(&gl_shaderManager),
      hasVertexStage_(stages == ShaderStages::VERTEX_FRAGMENT),
      hasFragmentStage_(stages == ShaderStages::VERTEX_FRAGMENT),
      hasComputeStage_(stages == ShaderStages::COMPUTE) {}

GLShader::~GLShader() { DeletePermutations(); }

void GLShader::DeletePermutations() {
  for (const std::unique_ptr<ShaderProgram>& record : programs_) {
    if (record == nullptr) continue;
    // The state cache must not keep pointing at a record that is going away.
    if (glState.currentProgram == record.get()) GL_BindNullProgram();
    if (record->program != 0) glDeleteProgram(record->program);
    // A deformed permutation keeps no stages of its own; they sit in the record of deform index 0.
    // The deform shaders belong to the manager and are not deleted here.
    for (GLuint stage : {record->vertexShader, record->fragmentShader, record->computeShader}) {
      if (stage != 0) glDeleteShader(stage);
    }
  }
  // With no rows left, BuiltProgram answers null for every deform index until the manager sizes
  // the table again.
  programs_.clear();
  currentProgram_ = nullptr;
  currentValueCache_ = nullptr;
  currentLocations_ = nullptr;
}

void GLShader::AppendCompileMacros(std::string&) const {}

void GLShader::SetSamplerUnits(const ShaderProgram&) const {}

// The result of BuildPermutation is not looked at, as false can also mean already built; the
// second lookup decides. A negative deform index skips the build and ends in the throw.
ShaderProgram* GLShader::BuildProgram(int deformIndex) {
  if (deformIndex >= 0) manager_->BuildPermutation(*this, ActiveMacroBits(), deformIndex);
  ShaderProgram* record = BuiltProgram(deformIndex);
  if (record != nullptr) return record;
  throw ShaderException(Str::Format("Invalid shader configuration: shader = '%s', macros = '%s'",
                                    name_, ActiveMacroNames()));
}

// Does not check for conflicts, so the error message can name a combination that
// GetCompileMacrosString refuses.
std::string GLShader::ActiveMacroNames() const {
  std::string names;
  for (const GLCompileMacro* macro : compileMacros_) {
    if ((activeMacros_ & macro->GetBit()) != 0) names += std::string(macro->GetName()) + " ";
  }
  return names;
}

void GLShader::TraceBind() const {
  std::string macros;
  GetCompileMacrosString(ActiveMacroBits(), macros);
  GL_LogComment(
      Str::Format("--- GL_BindProgram( name = '%s', macros = '%s' ) ---\n", name_, macros));
}

std::uint32_t* GLShader::WriteUniformValues(std::uint32_t* buffer) const {
  for (const GLUniform* uniform : uniforms_) {
    if (!uniform->IsGlobal()) buffer = uniform->WriteToMaterialBuffer(buffer);
  }
  return buffer;
}

int GLShader::GetVertexAttributes() const {
  int attributes = requiredVertexAttributes_ | optionalVertexAttributes_;
  for (const GLCompileMacro* macro : compileMacros_) {
    if ((activeMacros_ & macro->GetBit()) != 0) {
      attributes |= macro->GetRequiredVertexAttributes();
    }
  }
  return attributes;
}

void GLShader::SetVertexAttribPointers() const {
  GL_VertexAttribPointers(std::uint32_t(GetVertexAttributes()));
}

// On false, macros holds just the names added before the failing one. A mask of 0 gives an empty
// string and true.
bool GLShader::GetCompileMacrosString(int permutation, std::string& macros) const {
  macros.clear();
  for (const GLCompileMacro* macro : compileMacros_) {
    if ((std::uint32_t(permutation) & macro->GetBit()) == 0) continue;
    if (macro->HasConflictingMacros(std::uint32_t(permutation), compileMacros_) ||
        macro->MissesRequiredMacros(std::uint32_t(permutation), compileMacros_)) {
      return false;
    }
    macros += macro->GetName();
    macros += ' ';
  }
  return true;
}

// The check comes before the insertion, so the tenth macro is accepted and the eleventh drops. Ten
// macros already mean 1 << 10 = 1024 permutations per deform index.
void GLShader::AddCompileMacro(GLCompileMacro* macro) {
  if (compileMacros_.size() >= std::size_t(kMaxCompileMacros)) {
    Sys::Drop("Can't register more than %u compile macros for a single shader",
              unsigned(kMaxCompileMacros));
  }
  compileMacros_.push_back(macro);
}

void GLShader::RegisterUniform(GLUniform* uniform) {
  uniforms_.push_back(uniform);
  if (uniform->IsTexture()) ++textureUniformCount_;
}

void GLShader::RegisterUniformBlock(GLUniformBlock* block) { uniformBlocks_.push_back(block); }

// Clearing a bit here does not remove an attribute that is also required or needed by an active
// macro, since GetVertexAttributes joins all three sources.
void GLShader::SetOptionalVertexAttribute(int attribute, bool on) {
  if (on) {
    optionalVertexAttributes_ |= attribute;
  } else {
    optionalVertexAttributes_ &= ~attribute;
  }
}
