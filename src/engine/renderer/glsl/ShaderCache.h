// The binary program cache: a freshly compiled and linked undeformed permutation is stored under
// the home path as "glsl/<program>/<program>_<index>.bin", a 64-byte header and the driver's
// program binary, and later runs load it instead of compiling while the header matches the cache
// version, the driver, the program's compile macros and its assembled texts.
//
// Main thread only, like the home path: a permutation built on the render thread is compiled and
// not stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/core/Cvar.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/glsl/GLShader.h"

extern Cvar::Cvar<bool> r_glslCache;

constexpr std::uint32_t SHADER_CACHE_VERSION = 5;

// Sixteen little-endian words ahead of the binary.
struct ShaderCacheHeader {
  std::uint32_t version = SHADER_CACHE_VERSION;
  std::uint32_t sourceChecksum = 0;
  std::uint32_t driverChecksum = 0;
  // The type of each compile macro in registration order; 0 past the macro count.
  std::array<std::uint32_t, kMaxCompileMacros> macroTypes{};
  std::uint32_t macroCount = 0;
  std::uint32_t binaryFormat = 0;
  std::uint32_t binaryLength = 0;
};
constexpr std::size_t kShaderCacheHeaderSize = 64;

// What a file is good for.
enum class ShaderCacheVerdict {
  USABLE,
  // Fewer bytes than a header: ignored without a word.
  TOO_SHORT,
  // Another cache version or driver: the whole cache of this run is stale.
  OTHER_DRIVER,
  // Another macro list or text: ignored without a word and rewritten.
  OTHER_PROGRAM,
  // The binary length disagrees with the file.
  WRONG_SIZE,
};

struct CachedBinary {
  ShaderCacheVerdict verdict = ShaderCacheVerdict::TOO_SHORT;
  GLenum format = 0;
  // Within the file's bytes.
  std::span<const std::uint8_t> binary;
};

// The header a permutation of this program needs; binary format and length are left 0.
ShaderCacheHeader GLSL_ShaderCacheKey(const GLShader& shader, std::uint32_t driverChecksum);

// Checks a whole cache file against the expected header, in the order that decides what is
// reported. Reads only within the bytes given.
CachedBinary GLSL_CheckShaderCache(std::span<const std::uint8_t> file,
                                   const ShaderCacheHeader& expected);

// The file's header as stored, followed by the binary.
std::string GLSL_ShaderCacheFile(const ShaderCacheHeader& header,
                                 std::span<const std::uint8_t> binary);

// "glsl/<program>/<program>_<index>.bin".
std::string GLSL_ShaderCachePath(const GLShader& shader, std::size_t index);

// Whether a permutation of this deform index may be read from and written to the cache: cvar
// "r_glslCache" on, built-in texts, program binaries, the main thread and a home path.
bool GLSL_ShaderCacheApplies(int deformIndex);
// Links the record's program from its cache file; false when there is none that fits, after a
// notice for a stale driver (which sets invalidated) or a warning for a wrong size.
bool GLSL_LoadCachedProgram(const GLShader& shader, std::size_t index, ShaderProgram& record,
                            std::uint32_t driverChecksum, bool& invalidated);
// Writes the linked program's binary to its cache file; a failed write only logs.
void GLSL_SaveCachedProgram(const GLShader& shader, std::size_t index, const ShaderProgram& record,
                            std::uint32_t driverChecksum);
