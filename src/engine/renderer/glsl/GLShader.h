// GLShader: the base of every GLSL program class. A program class derives from GLShader, then from
// one u_<Name> base per uniform and one GLCompileMacro_<MACRO> base per compile macro; each base
// registers itself with the program as it is constructed, so the base order fixes the uniform
// list and the macro bits.
//
// Each combination of active macros and each deform index needs its own linked GL program, a
// permutation (ShaderProgram), built on first selection or in advance by the shader manager.
//
// Used only by the thread that holds the GL context: the main thread, or the render thread when
// the back end binds programs there.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/renderer/settings/LegacyCvars.h"

class GLCompileMacro;
class GLShaderManager;
class GLUniform;
class GLUniformBlock;

// A missing or broken GLSL text, or a permutation that cannot be built.
class ShaderException : public std::runtime_error {
 public:
  explicit ShaderException(const std::string& message) : std::runtime_error(message) {}
};

constexpr int kVertexAttributeCount = ATTR_INDEX_MAX;
// The attribute names, bound to their locations before every link.
extern const char* const kVertexAttributeNames[kVertexAttributeCount];

// The permutation index has one bit per macro; the program cache files hold ten types.
constexpr int kMaxCompileMacros = 10;

// The stages a program has: a vertex and a fragment text, or a compute text alone.
enum class ShaderStages { VERTEX_FRAGMENT, COMPUTE };

class GLShader {
 public:
  GLShader(const GLShader&) = delete;
  GLShader& operator=(const GLShader&) = delete;
  // Deletes the GL objects of every permutation.
  virtual ~GLShader();

  // Defines every permutation of the program gets, appended to its macro list; none by default.
  virtual void AppendCompileMacros(std::string& macros) const;
  // Binds the program's samplers to their texture units; the permutation is current. Nothing by
  // default.
  virtual void SetSamplerUnits(const ShaderProgram& program) const;

  // Selects the permutation of the active macros and this deform index, building it when needed,
  // and makes it current. Throws ShaderException when it cannot be built.
  void BindProgram(int deformIndex) {
    ShaderProgram* record = BuiltProgram(deformIndex);
    if (record == nullptr) record = BuildProgram(deformIndex);
    currentProgram_ = record;
    currentValueCache_ = record->uniformValueCache.get();
    currentLocations_ = record->uniformLocations.get();
    tracing_ = r_logFile != nullptr && r_logFile->integer != 0;
    if (tracing_) TraceBind();
    if (glState.currentProgram != record) GL_BindProgram(record);
  }
  // The same permutation's GL program, without binding it.
  GLuint GetProgram(int deformIndex) {
    ShaderProgram* record = BuiltProgram(deformIndex);
    return (record != nullptr ? record : BuildProgram(deformIndex))->program;
  }

  // The material-system values of the non-global uniforms, in list order; returns the advanced
  // pointer.
  std::uint32_t* WriteUniformValues(std::uint32_t* buffer) const;
  // The attributes a draw with the active macros needs: the required and optional ones and those
  // of each active macro.
  int GetVertexAttributes() const;
  // Points those attributes at the bound vertex buffer.
  void SetVertexAttribPointers() const;

  // The names of the macros in the mask, each followed by a blank; false when one of them
  // conflicts with another or misses what it needs.
  bool GetCompileMacrosString(int permutation, std::string& macros) const;

  // Registration by the bases, in base order. More than kMaxCompileMacros macros drops the game.
  void AddCompileMacro(GLCompileMacro* macro);
  void RegisterUniform(GLUniform* uniform);
  void RegisterUniformBlock(GLUniformBlock* block);

  const std::string& GetProgramName() const { return name_; }
  const std::string& GetMainShaderName() const { return mainShaderName_; }
  bool IsMaterialVariant() const { return materialVariant_; }
  int GetMaterialStructSize() const { return materialStructSize_; }
  int GetMaterialStructPadding() const { return materialStructPadding_; }
  int GetTextureUniformCount() const { return textureUniformCount_; }
  // Of the assembled texts, set when they are loaded; the program cache files carry it.
  std::uint32_t GetSourceChecksum() const { return sourceChecksum_; }
  std::uint32_t GetActiveMacros() const { return activeMacros_; }
  ShaderProgram* GetCurrentProgram() const { return currentProgram_; }
  // What the uniform setters read of the current permutation, kept beside it so that a set
  // reaches its cache slot with one load less.
  std::uint8_t* GetCurrentValueCache() const { return currentValueCache_; }
  const GLint* GetCurrentLocations() const { return currentLocations_; }
  // Whether r_logFile asked for traces when the current permutation was bound.
  bool IsTracing() const { return tracing_; }
  int GetRequiredVertexAttributes() const { return requiredVertexAttributes_; }
  int GetOptionalVertexAttributes() const { return optionalVertexAttributes_; }
  void SetOptionalVertexAttribute(int attribute, bool on);
  bool HasVertexStage() const { return hasVertexStage_; }
  bool HasFragmentStage() const { return hasFragmentStage_; }
  bool HasComputeStage() const { return hasComputeStage_; }
  const std::string& GetVertexText() const { return vertexText_; }
  const std::string& GetFragmentText() const { return fragmentText_; }
  const std::string& GetComputeText() const { return computeText_; }
  int GetUniformStorageSize() const { return uniformStorageSize_; }
  const std::vector<GLUniform*>& GetUniforms() const { return uniforms_; }
  const std::vector<GLUniformBlock*>& GetUniformBlocks() const { return uniformBlocks_; }
  const std::vector<GLCompileMacro*>& GetCompileMacros() const { return compileMacros_; }
  // The permutation table: a null entry is not built yet.
  const std::vector<std::unique_ptr<ShaderProgram>>& GetPermutations() const { return programs_; }

 protected:
  // A vertex and fragment program reading "<mainShaderName>_vp.glsl" and "_fp.glsl".
  GLShader(std::string name, std::string mainShaderName, int requiredAttributes,
           bool materialVariant = false);
  // Either kind, reading "<mainShaderName>_vp.glsl" and "_fp.glsl" or "_cp.glsl".
  GLShader(std::string name, std::string mainShaderName, int requiredAttributes,
           ShaderStages stages, bool materialVariant);

 private:
  friend class GLShaderManager;
  friend class GLCompileMacro;

  std::size_t PermutationIndex(int macroBits, int deformIndex) const {
    return std::size_t(macroBits) + (std::size_t(deformIndex) << compileMacros_.size());
  }
  int ActiveMacroBits() const { return int(activeMacros_ & ((1u << compileMacros_.size()) - 1)); }
  // The built permutation of the active macros and the deform index, or null. The table always
  // holds whole deform rows, so an index below the row count is inside it.
  ShaderProgram* BuiltProgram(int deformIndex) const {
    if (deformIndex < 0 ||
        std::size_t(deformIndex) >= (programs_.size() >> compileMacros_.size())) {
      return nullptr;
    }
    ShaderProgram* record = programs_[PermutationIndex(ActiveMacroBits(), deformIndex)].get();
    return record != nullptr && record->program != 0 ? record : nullptr;
  }
  // Builds the permutation of the active macros, or throws when it cannot be.
  ShaderProgram* BuildProgram(int deformIndex);
  void TraceBind() const;
  std::string ActiveMacroNames() const;
  void DeletePermutations();

  std::string name_;
  std::string mainShaderName_;
  bool materialVariant_ = false;
  int materialStructSize_ = 0;
  int materialStructPadding_ = 0;
  int textureUniformCount_ = 0;
  std::uint32_t activeMacros_ = 0;
  std::uint32_t sourceChecksum_ = 0;
  ShaderProgram* currentProgram_ = nullptr;
  std::uint8_t* currentValueCache_ = nullptr;
  const GLint* currentLocations_ = nullptr;
  bool tracing_ = false;
  int requiredVertexAttributes_ = ATTR_POSITION | ATTR_TEXCOORD | ATTR_QTANGENT;
  int optionalVertexAttributes_ = 0;
  GLShaderManager* manager_;
  bool hasVertexStage_ = true;
  std::string vertexText_;
  bool hasFragmentStage_ = true;
  std::string fragmentText_;
  bool hasComputeStage_ = false;
  std::string computeText_;
  // Records at fixed addresses: the table grows when a larger deform index is first built while
  // currentProgram_ and the state cache point into it.
  std::vector<std::unique_ptr<ShaderProgram>> programs_;
  int uniformStorageSize_ = 0;
  // Sub-objects of the program object, not owned here.
  std::vector<GLUniform*> uniforms_;
  std::vector<GLUniformBlock*> uniformBlocks_;
  std::vector<GLCompileMacro*> compileMacros_;
};
