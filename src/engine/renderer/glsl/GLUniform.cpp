/*
 * Holds the out-of-line half of the uniform classes: registration with the owning program, trace
 * lines, array and sampler setters, and the copy into the material buffer. Constructing a uniform
 * registers it with its program, and SetLayout later gives it its place in the per-permutation
 * tables. In a material-system program, setters of non-global uniforms only keep the value, and
 * WriteToMaterialBuffer later copies it out. Each writer returns the advanced pointer, so calls
 * chain through one buffer. Other uniforms go to the GL for the bound permutation.
 */
#include "engine/renderer/glsl/GLUniform.h"

#include <algorithm>

#include "engine/core/Format.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

constexpr std::uint32_t kWordsPerVec4 = 4;
constexpr std::uint32_t kWordsPerMat4 = 16;

// A caller's count, kept within the storage the array has.
std::size_t Elements(int count, std::size_t arrayCount) {
  // Negative counts become 0 before the cast, which would otherwise turn -1 into a huge size. With
  // 8 elements, a count of 12 gives 8.
  return std::min(std::size_t(std::max(count, 0)), arrayCount);
}

// Bytes copied and words advanced are separate, so a value may fill less than its slot. Skipped
// bytes keep what the buffer held.
std::uint32_t* CopyWords(std::uint32_t* buffer, const void* value, std::size_t bytes,
                         std::uint32_t advanceWords) {
  std::memcpy(buffer, value, bytes);
  return buffer + advanceWords;
}

}  // namespace

GLUniform::GLUniform(GLShader* shader, std::string name, std::string type, std::uint32_t std430Size,
                     std::uint32_t std430Alignment, bool global, std::uint32_t arrayCount,
                     bool texture)
    : shader_(shader),
      name_(std::move(name)),
      type_(std::move(type)),
      std430Size_(std430Size),
      std430Alignment_(std430Alignment),
      global_(global),
      arrayCount_(arrayCount),
      texture_(texture),
      storesForMaterial_(shader->IsMaterialVariant() && !global) {
  // The derived part isn't constructed yet, so a virtual call made during registration would reach
  // GLUniform's own versions.
  shader->RegisterUniform(this);
}

std::uint32_t* GLUniform::WriteToMaterialBuffer(std::uint32_t* buffer) const { return buffer; }

// Zero reserves no slot; a class that keeps this default must not touch CacheSlot() in its setter.
std::uint32_t GLUniform::GetValueCacheSize() const { return 0; }

// The index selects an entry in each permutation's location table; the offset is in bytes from the
// start of its value cache.
void GLUniform::SetLayout(std::uint32_t locationIndex, std::uint32_t cacheOffset) {
  locationIndex_ = locationIndex;
  cacheOffset_ = cacheOffset;
}

void GLUniform::Trace(const std::string& line) { GL_LogComment(line); }

std::uint32_t* GLUniform1f::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  return CopyWords(buffer, &value_, sizeof(value_), 1);
}

void GLUniform1f::TraceValue(float value) const {
  Trace(Str::Format("GLSL_SetUniform1f( %s, shader: %s, value: %f ) ---\n", name_,
                    shader_->GetProgramName(), value));
}

template <typename T>
std::uint32_t* GLUniformInteger<T>::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  return CopyWords(buffer, &value_, sizeof(value_), 1);
}

// long long holds the full range of both instantiations, so an unsigned 4294967295 doesn't arrive
// as -1.
template <typename T>
void GLUniformInteger<T>::TraceValue(long long value) const {
  Trace(Str::Format("GLSL_SetUniform1i( %s, shader: %s, value: %d ) ---\n", name_,
                    shader_->GetProgramName(), value));
}

// The template bodies are visible only here, so another element type needs its own instantiation
// line.
template class GLUniformInteger<std::int32_t>;
template class GLUniformInteger<std::uint32_t>;

std::uint32_t* GLUniform1Bool::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  std::uint8_t byte = value_ != 0 ? 1 : 0;
  return CopyWords(buffer, &byte, 1, 1);
}

template <int N>
std::uint32_t* GLUniformFloats<N>::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  return CopyWords(buffer, value_, sizeof(value_), N);
}

template <int N>
void GLUniformFloats<N>::TraceValues(const char* function, const float (&value)[N]) const {
  std::string line =
      Str::Format("%s( %s, shader: %s, value: [ ", function, name_, shader_->GetProgramName());
  for (int i = 0; i < N; ++i) line += Str::Format(i == 0 ? "%f" : ", %f", value[i]);
  Trace(line + " ] ) ---\n");
}

template class GLUniformFloats<2>;
template class GLUniformFloats<3>;

std::uint32_t* GLUniform3f::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  // Copies 12 bytes but advances 16, one word more than the 3 that GetSTD430Size reports.
  return CopyWords(buffer, value_, sizeof(value_), kWordsPerVec4);
}

std::uint32_t* GLUniform4f::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  return CopyWords(buffer, value_, sizeof(value_), kWordsPerVec4);
}

void GLUniform4f::TraceValue(const float (&value)[4]) const {
  Trace(Str::Format("GLSL_SetUniform4f( %s, shader: %s, value: [ %f, %f, %f, %f ] ) ---\n", name_,
                    shader_->GetProgramName(), value[0], value[1], value[2], value[3]));
}

std::uint32_t* GLUniformMatrix4f::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  return CopyWords(buffer, value_, sizeof(value_), kWordsPerMat4);
}

void GLUniformMatrix4f::TraceValue(bool transpose, const float* matrix) const {
  std::string line = Str::Format("GLSL_SetUniformMatrix4f( %s, shader: %s, transpose: %d, [ ",
                                 name_, shader_->GetProgramName(), int(transpose));
  for (int i = 0; i < 16; ++i) line += Str::Format(i == 0 ? "%f" : ", %f", matrix[i]);
  Trace(line + " ] ) ---\n");
}

void GLUniform4fv::SetValue(int count, const float* values) {
  if (Tracing()) {
    Trace(Str::Format("GLSL_SetUniform4fv( %s, shader: %s, numV: %d ) ---\n", name_,
                      shader_->GetProgramName(), count));
  }
  if (StoresForMaterial()) {
    // Elements past count keep their earlier values: with 8 elements and a count of 2, floats 0 to
    // 7 change and 8 to 31 stay.
    std::copy_n(values, Elements(count, GetArrayCount()) * kWordsPerVec4, values_.begin());
    return;
  }
  // The count goes out unclamped; the GL ignores elements past the array's end.
  glUniform4fv(Location(), count, values);
}

std::uint32_t* GLUniform4fv::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  // Writes the whole array whatever the last count was; elements never set are zero.
  return CopyWords(buffer, values_.data(), values_.size() * sizeof(float),
                   std::uint32_t(values_.size()));
}

void GLUniformMatrix4fv::SetValue(int count, bool transpose, const float* matrices) {
  if (Tracing()) {
    Trace(Str::Format(
        "GLSL_SetUniformMatrix4fv( %s, shader: %s, numMatrices: %d, transpose: %d ) ---\n", name_,
        shader_->GetProgramName(), count, int(transpose)));
  }
  if (StoresForMaterial()) {
    // Sixteen floats per matrix. Matrices never set stay all zero, not identity.
    std::copy_n(matrices, Elements(count, GetArrayCount()) * kWordsPerMat4, values_.begin());
    return;
  }
  glUniformMatrix4fv(Location(), count, transpose, matrices);
}

std::uint32_t* GLUniformMatrix4fv::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  return CopyWords(buffer, values_.data(), values_.size() * sizeof(float),
                   std::uint32_t(values_.size()));
}

// A bindless handle has 64 bits, hence two words. The flag is read during construction, so
// glConfigExt must be filled in before programs are created.
GLUniformSampler::GLUniformSampler(GLShader* shader, const char* name, const char* type,
                                   bool global)
    : GLUniform(shader, name, type, glConfigExt.bindlessTexturesAvailable ? 2 : 1,
                glConfigExt.bindlessTexturesAvailable ? 2 : 1, global, 0, true) {}

void GLUniformSampler::SetValueBindless(GLuint64 handle) {
  handle_ = handle;
  // The handle is kept in either case, but sent without a cache comparison.
  if (glConfigExt.usingBindlessTextures && !StoresForMaterial()) {
    glUniformHandleui64ARB(Location(), handle);
  }
}

std::uint32_t* GLUniformSampler::WriteToMaterialBuffer(std::uint32_t* buffer) const {
  if (glConfigExt.usingBindlessTextures) return CopyWords(buffer, &handle_, sizeof(handle_), 2);
  // The unit path's value: the material system runs only with bindless textures, so never read.
  const std::uint32_t unit = 0;
  return CopyWords(buffer, &unit, sizeof(unit), 1);
}

GLUniformBlock::GLUniformBlock(GLShader* shader, const char* name)
    : shader_(shader), blockName_(name) {
  shader->RegisterUniformBlock(this);
}

void GLUniformBlock::SetBuffer(GLuint buffer) const {
  const ShaderProgram* program = shader_->GetCurrentProgram();
  // Without an index table the call does nothing.
  if (program->uniformBlockIndexes == nullptr) return;
  // blockIndex_ is the position in the table; the entry is the GL's index in this permutation.
  // With entries {0, GL_INVALID_INDEX, 1}, position 2 binds to point 1 and position 1 is skipped.
  GLuint index = program->uniformBlockIndexes[std::size_t(blockIndex_)];
  if (index != GL_INVALID_INDEX) glBindBufferBase(GL_UNIFORM_BUFFER, index, buffer);
}
