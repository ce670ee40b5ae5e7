// GLUniform: one uniform variable of a GLSL program, a base sub-object of the program class, shared
// by all its permutations. A setter either stores the value for the material buffer (a
// non-global uniform of a material-system program) or compares it with the value last sent to the
// bound permutation and calls the GL only when it differs. The caller binds the program first.
//
// Used only by the thread that holds the GL context; setting an unchanged value allocates nothing
// and calls no GL function.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/glsl/GLShader.h"

// Numeric equality of every component: 0 equals -0, NaN never equals.
template <int N>
bool Equal(const float* a, const float* b) {
  for (int i = 0; i < N; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}
// A matrix four lanes at a time, which compilers keep in vector registers where the target has
// them (and lower to scalar compares where it has none).
template <>
inline bool Equal<16>(const float* a, const float* b) {
  // Unaligned and allowed to alias the floats it is read from.
  using Float4 = float __attribute__((vector_size(16), aligned(4), may_alias));
  using Int4 = int __attribute__((vector_size(16)));
  const auto* x = reinterpret_cast<const Float4*>(a);
  const auto* y = reinterpret_cast<const Float4*>(b);
  Int4 same = (x[0] == y[0]) & (x[1] == y[1]) & (x[2] == y[2]) & (x[3] == y[3]);
  std::uint64_t halves[2];
  std::memcpy(halves, &same, sizeof(halves));
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

class GLUniform {
 public:
  GLUniform(const GLUniform&) = delete;
  GLUniform& operator=(const GLUniform&) = delete;
  virtual ~GLUniform() = default;

  // Copies the stored value into the material buffer; returns the pointer past its std430 size.
  virtual std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const;
  // Bytes of this uniform's slot in a permutation's value cache.
  virtual std::uint32_t GetValueCacheSize() const;

  const std::string& GetUniformName() const { return name_; }
  const std::string& GetUniformType() const { return type_; }
  // In 32-bit words.
  std::uint32_t GetSTD430Size() const { return std430Size_; }
  std::uint32_t GetSTD430Alignment() const { return std430Alignment_; }
  bool IsGlobal() const { return global_; }
  // 0 for a single value.
  std::uint32_t GetArrayCount() const { return arrayCount_; }
  bool IsTexture() const { return texture_; }
  std::uint32_t GetCacheOffset() const { return cacheOffset_; }
  std::uint32_t GetLocationIndex() const { return locationIndex_; }
  // Set by the shader manager before the first permutation is built.
  void SetLayout(std::uint32_t locationIndex, std::uint32_t cacheOffset);

 protected:
  GLUniform(GLShader* shader, std::string name, std::string type, std::uint32_t std430Size,
            std::uint32_t std430Alignment, bool global, std::uint32_t arrayCount = 0,
            bool texture = false);

  // A non-global uniform of a material-system program only keeps its value for the buffer.
  bool StoresForMaterial() const { return storesForMaterial_; }
  GLint Location() const { return shader_->GetCurrentLocations()[locationIndex_]; }
  std::uint8_t* CacheSlot() const { return shader_->GetCurrentValueCache() + cacheOffset_; }
  // Traces follow r_logFile as it was when the program was bound.
  bool Tracing() const { return shader_->IsTracing(); }
  // Writes a setter's trace line into the GL debug stream.
  static void Trace(const std::string& line);

  GLShader* shader_;
  std::string name_;

 private:
  std::string type_;
  std::uint32_t std430Size_;
  std::uint32_t std430Alignment_;
  bool global_;
  std::uint32_t arrayCount_;
  bool texture_;
  // Fixed at construction: the program's variant flag comes before its uniform bases.
  bool storesForMaterial_;
  std::uint32_t cacheOffset_ = 0;
  std::uint32_t locationIndex_ = 0;
};

class GLUniform1f : public GLUniform {
 public:
  void SetValue(float value) {
    if (Tracing()) TraceValue(value);
    if (StoresForMaterial()) {
      value_ = value;
      return;
    }
    std::uint8_t* slot = CacheSlot();
    float cached;
    std::memcpy(&cached, slot, sizeof(cached));
    if (cached == value) return;
    std::memcpy(slot, &value, sizeof(value));
    glUniform1f(Location(), value);
  }
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;
  std::uint32_t GetValueCacheSize() const override { return sizeof(float); }

 protected:
  GLUniform1f(GLShader* shader, const char* name, bool global)
      : GLUniform(shader, name, "float", 1, 1, global) {}

 private:
  void TraceValue(float value) const;
  float value_ = 0.0f;
};

// The int, uint and bool classes: one 32-bit integer, compared as such.
template <typename T>
class GLUniformInteger : public GLUniform {
 public:
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;
  std::uint32_t GetValueCacheSize() const override { return sizeof(std::int32_t); }

 protected:
  using GLUniform::GLUniform;
  // Sends the value unless the cache holds it.
  template <typename Send>
  void Set(T value, Send send) {
    if (Tracing()) TraceValue(static_cast<long long>(value));
    if (StoresForMaterial()) {
      value_ = value;
      return;
    }
    std::uint8_t* slot = CacheSlot();
    T cached;
    std::memcpy(&cached, slot, sizeof(cached));
    if (cached == value) return;
    std::memcpy(slot, &value, sizeof(value));
    send(Location(), value);
  }
  T value_ = 0;

 private:
  void TraceValue(long long value) const;
};

class GLUniform1i : public GLUniformInteger<std::int32_t> {
 public:
  void SetValue(std::int32_t value) {
    Set(value, [](GLint location, std::int32_t v) { glUniform1i(location, v); });
  }

 protected:
  GLUniform1i(GLShader* shader, const char* name, bool global)
      : GLUniformInteger(shader, name, "int", 1, 1, global) {}
};

class GLUniform1ui : public GLUniformInteger<std::uint32_t> {
 public:
  void SetValue(std::uint32_t value) {
    Set(value, [](GLint location, std::uint32_t v) { glUniform1ui(location, v); });
  }

 protected:
  GLUniform1ui(GLShader* shader, const char* name, bool global)
      : GLUniformInteger(shader, name, "uint", 1, 1, global) {}
};

class GLUniform1Bool : public GLUniformInteger<std::int32_t> {
 public:
  void SetValue(bool value) {
    Set(value ? 1 : 0, [](GLint location, std::int32_t v) { glUniform1i(location, v); });
  }
  // Writes only the byte that holds 0 or 1, at the start of its word.
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;

 protected:
  GLUniform1Bool(GLShader* shader, const char* name, bool global)
      : GLUniformInteger(shader, name, "bool", 1, 1, global) {}
};

// vec2 and vec3, compared float by float (0 equals -0, NaN never equals).
template <int N>
class GLUniformFloats : public GLUniform {
 public:
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;
  std::uint32_t GetValueCacheSize() const override { return N * sizeof(float); }

 protected:
  using GLUniform::GLUniform;
  // True when the value must be sent.
  bool Update(const float (&value)[N]) {
    if (StoresForMaterial()) {
      std::memcpy(value_, value, sizeof(value_));
      return false;
    }
    std::uint8_t* slot = CacheSlot();
    float cached[N];
    std::memcpy(cached, slot, sizeof(cached));
    if (Equal<N>(cached, value)) return false;
    std::memcpy(slot, value, sizeof(cached));
    return true;
  }
  void TraceValues(const char* function, const float (&value)[N]) const;
  float value_[N] = {};
};

class GLUniform2f : public GLUniformFloats<2> {
 public:
  void SetValue(float x, float y) {
    const float value[2] = {x, y};
    if (Tracing()) TraceValues("GLSL_SetUniform2f", value);
    if (Update(value)) glUniform2f(Location(), x, y);
  }

 protected:
  GLUniform2f(GLShader* shader, const char* name, bool global)
      : GLUniformFloats(shader, name, "vec2", 2, 2, global) {}
};

class GLUniform3f : public GLUniformFloats<3> {
 public:
  void SetValue(float x, float y, float z) {
    const float value[3] = {x, y, z};
    if (Tracing()) TraceValues("GLSL_SetUniform3f", value);
    if (Update(value)) glUniform3f(Location(), x, y, z);
  }
  // Three floats and a free fourth word, as the struct's pad member follows a vec3.
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;

 protected:
  GLUniform3f(GLShader* shader, const char* name, bool global)
      : GLUniformFloats(shader, name, "vec3", 3, 4, global) {}
};

// Compared byte by byte: -0 differs from 0.
class GLUniform4f : public GLUniform {
 public:
  void SetValue(float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    if (Tracing()) TraceValue(value);
    if (StoresForMaterial()) {
      std::memcpy(value_, value, sizeof(value_));
      return;
    }
    std::uint8_t* slot = CacheSlot();
    if (std::memcmp(slot, value, sizeof(value)) == 0) return;
    std::memcpy(slot, value, sizeof(value));
    glUniform4f(Location(), x, y, z, w);
  }
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;
  std::uint32_t GetValueCacheSize() const override { return sizeof(value_); }

 protected:
  GLUniform4f(GLShader* shader, const char* name, bool global)
      : GLUniform(shader, name, "vec4", 4, 4, global) {}

 private:
  void TraceValue(const float (&value)[4]) const;
  float value_[4] = {};
};

class GLUniformMatrix4f : public GLUniform {
 public:
  // The 16 floats in the order glUniformMatrix4fv takes them.
  void SetValue(bool transpose, const float* matrix) {
    if (Tracing()) TraceValue(transpose, matrix);
    if (StoresForMaterial()) {
      std::memcpy(value_, matrix, sizeof(value_));
      return;
    }
    std::uint8_t* slot = CacheSlot();
    float cached[16];
    std::memcpy(cached, slot, sizeof(cached));
    if (Equal<16>(cached, matrix)) return;
    std::memcpy(slot, matrix, sizeof(cached));
    glUniformMatrix4fv(Location(), 1, transpose, matrix);
  }
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;
  std::uint32_t GetValueCacheSize() const override { return sizeof(value_); }

 protected:
  GLUniformMatrix4f(GLShader* shader, const char* name, bool global)
      : GLUniform(shader, name, "mat4", 16, 4, global) {}

 private:
  void TraceValue(bool transpose, const float* matrix) const;
  float value_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Arrays have no cache slot: every set is sent. Never global.
class GLUniform4fv : public GLUniform {
 public:
  // count groups of four floats, at most the array count.
  void SetValue(int count, const float* values);
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;

 protected:
  GLUniform4fv(GLShader* shader, const char* name, std::uint32_t arrayCount)
      : GLUniform(shader, name, "vec4", 4, 4, false, arrayCount), values_(arrayCount * 4) {}

 private:
  std::vector<float> values_;
};

class GLUniformMatrix4fv : public GLUniform {
 public:
  void SetValue(int count, bool transpose, const float* matrices);
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;

 protected:
  GLUniformMatrix4fv(GLShader* shader, const char* name, std::uint32_t arrayCount)
      : GLUniform(shader, name, "mat4", 16, 4, false, arrayCount), values_(arrayCount * 16) {}

 private:
  std::vector<float> values_;
};

// A sampler: on the texture-unit path it keeps the unit the program class set; with bindless
// textures each draw sets its texture handle. Two words in the material buffer where the GL offers
// bindless textures, else one.
class GLUniformSampler : public GLUniform {
 public:
  // Sent on every call while bindless textures are in use; only stored otherwise.
  void SetValueBindless(GLuint64 handle);
  std::uint32_t* WriteToMaterialBuffer(std::uint32_t* buffer) const override;
  // Reserved; no setter uses it.
  std::uint32_t GetValueCacheSize() const override { return sizeof(GLuint64); }

 protected:
  GLUniformSampler(GLShader* shader, const char* name, const char* type, bool global);

 private:
  GLuint64 handle_ = 0;
};

class GLUniformSampler2D : public GLUniformSampler {
 protected:
  GLUniformSampler2D(GLShader* shader, const char* name, bool global)
      : GLUniformSampler(shader, name, "sampler2D", global) {}
};

class GLUniformSampler3D : public GLUniformSampler {
 protected:
  GLUniformSampler3D(GLShader* shader, const char* name, bool global)
      : GLUniformSampler(shader, name, "sampler3D", global) {}
};

class GLUniformSamplerCube : public GLUniformSampler {
 protected:
  GLUniformSamplerCube(GLShader* shader, const char* name, bool global)
      : GLUniformSampler(shader, name, "samplerCube", global) {}
};

// A uniform block of the program; not in its uniform list. Its binding point is its block index.
class GLUniformBlock {
 public:
  GLUniformBlock(const GLUniformBlock&) = delete;
  GLUniformBlock& operator=(const GLUniformBlock&) = delete;

  // Binds the buffer to the block of the bound permutation, where the block is active.
  void SetBuffer(GLuint buffer) const;

  const std::string& GetBlockName() const { return blockName_; }
  int GetBlockIndex() const { return blockIndex_; }
  void SetBlockIndex(int index) { blockIndex_ = index; }

 protected:
  GLUniformBlock(GLShader* shader, const char* name);

 private:
  GLShader* shader_;
  std::string blockName_;
  int blockIndex_ = 0;
};
