/*
 * Keeps linked program binaries on disk and brings them back while their header still fits.
 * Loading builds the expected header from the shader, compares it with the stored words, and then
 * hands the binary to the driver, whose link status decides. Saving builds the same key, adds
 * format and length, and writes header and binary as one file. The word order is set in Words and
 * repeated as indices in GLSL_CheckShaderCache, so the two must change together.
 */
#include "engine/renderer/glsl/ShaderCache.h"

#include <cstring>
#include <system_error>
#include <vector>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/CompileMacros.h"
#include "engine/renderer/glsl/ShaderSources.h"

Cvar::Cvar<bool> r_glslCache("r_glslCache", "cache compiled GLSL shader binaries in the home path",
                             Cvar::NONE, true);

namespace {

constexpr std::size_t kWordCount = kShaderCacheHeaderSize / sizeof(std::uint32_t);
// 64 MiB.
constexpr std::uint64_t kMaxCacheFileSize = 64 << 20;

// Assembled byte by byte, so neither the host's byte order nor the alignment of the data matters.
// The caller makes sure the word lies within the bytes.
std::uint32_t ReadWord(std::span<const std::uint8_t> bytes, std::size_t word) {
  const std::uint8_t* at = bytes.data() + word * sizeof(std::uint32_t);
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
         std::uint32_t(at[3]) << 24;
}

void WriteWord(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xff);
}

// Words 3 to 12 leave room for ten macro types; a larger kMaxCompileMacros would run into the
// count at word 13.
std::array<std::uint32_t, kWordCount> Words(const ShaderCacheHeader& header) {
  std::array<std::uint32_t, kWordCount> words{};
  words[0] = header.version;
  words[1] = header.sourceChecksum;
  words[2] = header.driverChecksum;
  for (int i = 0; i < kMaxCompileMacros; ++i) words[3 + std::size_t(i)] = header.macroTypes[i];
  words[13] = header.macroCount;
  words[14] = header.binaryFormat;
  words[15] = header.binaryLength;
  return words;
}

}  // namespace

ShaderCacheHeader GLSL_ShaderCacheKey(const GLShader& shader, std::uint32_t driverChecksum) {
  ShaderCacheHeader header;
  header.sourceChecksum = shader.GetSourceChecksum();
  header.driverChecksum = driverChecksum;
  const std::vector<GLCompileMacro*>& macros = shader.GetCompileMacros();
  header.macroCount = std::uint32_t(macros.size());
  // The order of registration is part of the key. The list must not be longer than
  // kMaxCompileMacros, the size of macroTypes.
  for (std::size_t i = 0; i < macros.size(); ++i) {
    header.macroTypes[i] = std::uint32_t(macros[i]->GetType());
  }
  return header;
}

CachedBinary GLSL_CheckShaderCache(std::span<const std::uint8_t> file,
                                   const ShaderCacheHeader& expected) {
  CachedBinary result;
  if (file.size() < kShaderCacheHeaderSize) return result;
  std::array<std::uint32_t, kWordCount> want = Words(expected);
  // Version and driver come first because a mismatch there condemns the whole cache, while the
  // later checks concern this file alone.
  if (ReadWord(file, 0) != want[0] || ReadWord(file, 2) != want[2]) {
    result.verdict = ShaderCacheVerdict::OTHER_DRIVER;
    return result;
  }
  result.verdict = ShaderCacheVerdict::OTHER_PROGRAM;
  if (ReadWord(file, 13) != want[13] || ReadWord(file, 1) != want[1]) return result;
  // Compares the unused slots as well; they are 0 in a header built by GLSL_ShaderCacheKey.
  for (std::size_t i = 0; i < kMaxCompileMacros; ++i) {
    if (ReadWord(file, 3 + i) != want[3 + i]) return result;
  }
  std::size_t length = ReadWord(file, 15);
  // The subtraction cannot wrap, since shorter files returned above. A file of 1064 bytes must
  // state a length of 1000.
  if (length != file.size() - kShaderCacheHeaderSize) {
    result.verdict = ShaderCacheVerdict::WRONG_SIZE;
    return result;
  }
  result.verdict = ShaderCacheVerdict::USABLE;
  result.format = GLenum(ReadWord(file, 14));
  // A view, not a copy: the caller keeps the file's bytes alive while it uses the result.
  result.binary = file.subspan(kShaderCacheHeaderSize);
  return result;
}

std::string GLSL_ShaderCacheFile(const ShaderCacheHeader& header,
                                 std::span<const std::uint8_t> binary) {
  std::string file;
  file.reserve(kShaderCacheHeaderSize + binary.size());
  for (std::uint32_t word : Words(header)) WriteWord(file, word);
  file.append(reinterpret_cast<const char*>(binary.data()), binary.size());
  return file;
}

// The header holds no permutation index, so the file name alone ties a binary to its permutation.
std::string GLSL_ShaderCachePath(const GLShader& shader, std::size_t index) {
  return Str::Format("glsl/%s/%s_%u.bin", shader.GetProgramName(), shader.GetProgramName(),
                     unsigned(index));
}

// The home path is asked for last, after the thread test has passed, because it belongs to the
// main thread.
bool GLSL_ShaderCacheApplies(int deformIndex) {
  // Without a home path the files would land wherever the process runs.
  return deformIndex == 0 && r_glslCache.Get() && shaderpath.Get().empty() &&
         glConfigExt.getProgramBinaryAvailable && Sys::OnMainThread() && !FS::GetHomePath().empty();
}

bool GLSL_LoadCachedProgram(const GLShader& shader, std::size_t index, ShaderProgram& record,
                            std::uint32_t driverChecksum, bool& invalidated) {
  std::string path = GLSL_ShaderCachePath(shader, index);
  std::error_code err;
  FS::File file = FS::HomePath::OpenFile(path, FS::OpenMode::MODE_READ, err);
  if (err) return false;
  // A file of another kind under that name is no binary of ours, however large.
  if (file.Length(err) > kMaxCacheFileSize || err) return false;
  // Reads the whole file into memory, hence the size limit before it. The string must outlive the
  // cached result, whose binary points into it.
  std::string bytes = file.ReadAll(err);
  if (err) return false;

  CachedBinary cached = GLSL_CheckShaderCache(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      GLSL_ShaderCacheKey(shader, driverChecksum));
  switch (cached.verdict) {
    case ShaderCacheVerdict::USABLE:
      break;
    case ShaderCacheVerdict::OTHER_DRIVER:
      Log::Notice("Invalidating shader binary cache");
      // Set here but never cleared, so the caller initialises it and one flag can gather the
      // outcome of many loads.
      invalidated = true;
      return false;
    case ShaderCacheVerdict::WRONG_SIZE:
      Log::Warn("Shader cache %s has wrong size", path);
      return false;
    default:
      return false;
  }

  record.program = glCreateProgram();
  glProgramBinary(record.program, cached.format, cached.binary.data(),
                  GLsizei(cached.binary.size()));
  GLint linked = GL_FALSE;
  // A driver may refuse a binary even when the header matches, so the link status is checked
  // before the program is used.
  glGetProgramiv(record.program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return true;
  glDeleteProgram(record.program);
  // Leaves the record without a program, as it must not keep the name of a deleted one.
  record.program = 0;
  return false;
}

void GLSL_SaveCachedProgram(const GLShader& shader, std::size_t index, const ShaderProgram& record,
                            std::uint32_t driverChecksum) {
  GLint length = 0;
  glGetProgramiv(record.program, GL_PROGRAM_BINARY_LENGTH, &length);
  // A driver that offers no binary reports length 0, and nothing is stored.
  if (length <= 0) return;
  // On the heap: a long build must not hold the hunk's temporary end.
  std::vector<std::uint8_t> binary(static_cast<std::size_t>(length));
  GLenum format = 0;
  GLsizei written = 0;
  glGetProgramBinary(record.program, length, &written, &format, binary.data());
  if (written <= 0) return;
  // The driver may write less than it announced. Trimming keeps the stored length equal to the
  // file size minus 64; otherwise the next load would end in WRONG_SIZE.
  binary.resize(std::size_t(written));
  ShaderCacheHeader header = GLSL_ShaderCacheKey(shader, driverChecksum);
  header.binaryFormat = format;
  header.binaryLength = std::uint32_t(binary.size());
  std::string file = GLSL_ShaderCacheFile(header, binary);
  FS_WriteFile(GLSL_ShaderCachePath(shader, index), file.data(), int(file.size()));
}
