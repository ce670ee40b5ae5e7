// The shader manager: owns every program object, the header pieces their stages are compiled
// from, the deform vertex shaders, and the queue of programs waiting to be built. It loads and
// preprocesses a program's texts, builds permutations (compile, attach, link, uniform look-up)
// and compiles and links GL objects with their failure reports.
//
// One global object. Used only by the thread that holds the GL context, except the text
// functions, which touch no GL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/glsl/GLShader.h"

struct vertexDeform_t;

// The generated pieces every stage starts with, in the manager's order.
enum class GLHeaderKind : int {
  VERSION_DECLARATION,
  COMPUTE_VERSION_DECLARATION,
  COMPAT,
  VERTEX,
  FRAGMENT,
  COMPUTE,
  WORLD,
  ENGINE_CONSTANTS,
};
constexpr std::size_t kHeaderCount = 8;

struct GLHeader {
  std::string name;
  std::string text;
  // The number of LF characters in the text.
  int lineCount = 0;
};

class GLShaderManager {
 public:
  GLShaderManager();
  ~GLShaderManager();
  GLShaderManager(const GLShaderManager&) = delete;
  GLShaderManager& operator=(const GLShaderManager&) = delete;

  // The text of one GLSL file from where shaderKind says; throws ShaderException.
  static std::string GetShaderText(std::string_view fileName);
  // The text with its "#insert <piece>" lines replaced by the pieces, each between "#line"
  // directives: pieces number from 10000, 20000, ..., the lines after a directive go on with the
  // including file's numbers, which start after firstLine. fileName names the text in errors.
  static std::string ProcessInserts(std::string_view fileName, std::string_view text,
                                    int firstLine);

  // Prepares a newly constructed program: its empty permutation table, the uniform numbering and
  // material layout, and its preprocessed stage texts.
  void LoadShaderSources(GLShader& shader) const;
  // Prepares the program and takes ownership of it; it waits in the build queue. A program whose
  // texts fail to load is freed before the exception leaves.
  GLShader* AddShader(std::unique_ptr<GLShader> shader);
  // Deletes a program of the manager, with its permutations, and takes it out of the queue.
  void RemoveShader(const GLShader* shader);

  // True when the permutation was built now; false when it was built before or cannot be built
  // (conflicting or missing macros, a switched-off feature, an unknown deform index).
  bool BuildPermutation(GLShader& shader, int macroBits, int deformIndex);
  // Every macro combination with deform index 0 of every queued program.
  void BuildAll();

  // Compiles the header pieces followed by text; reports and throws on failure.
  GLuint CompileShader(std::string_view programName, std::initializer_list<GLHeaderKind> headers,
                       const std::string& text, GLenum type) const;
  // Links; logs the program's info log and throws on failure.
  void LinkProgram(GLuint program) const;

  // The deform index of a list of deform stages, compiling its deform vertex shader on first
  // use. Throws ShaderException when it does not compile.
  int BuildDeformSteps(const vertexDeform_t* deforms, int count);

  // Deletes every program object and deform shader and empties the queue.
  void DestroyShaders();

  // At each initialisation: the checksum of the GL renderer and version strings the cache files
  // must carry, and the cache trusted again.
  void ResetCache();
  std::uint32_t GetDriverChecksum() const { return driverChecksum_; }
  // Set by the first cache file of another driver or cache version: no file is read again until
  // the next initialisation, but every build writes its file anew.
  bool IsCacheInvalidated() const { return cacheInvalidated_; }

  GLHeader& Header(GLHeaderKind kind) { return headers_[std::size_t(kind)]; }
  const GLHeader& Header(GLHeaderKind kind) const { return headers_[std::size_t(kind)]; }
  // The number of LF characters in the pieces.
  int LineCount(std::initializer_list<GLHeaderKind> headers) const;

  const std::vector<std::unique_ptr<GLShader>>& GetShaders() const { return shaders_; }
  const std::deque<GLShader*>& GetBuildQueue() const { return buildQueue_; }
  const std::vector<GLuint>& GetDeformShaders() const { return deformShaders_; }

 private:
  void CompilePermutation(const GLShader& shader, ShaderProgram& record,
                          const std::string& macros) const;
  // Links the record's program from its stages and the deform shader.
  void LinkPermutation(const GLShader& shader, ShaderProgram& record, const ShaderProgram& base,
                       int deformIndex) const;
  // "deformVertexes_vp.glsl" after the step text of the list without steps: what every
  // undeformed permutation links, read once per shader set.
  const std::string& UndeformedDeformText() const;
  void ComputeSourceChecksum(GLShader& shader) const;
  void LookUpUniforms(GLShader& shader, ShaderProgram& record) const;

  std::deque<GLShader*> buildQueue_;
  std::vector<std::unique_ptr<GLShader>> shaders_;
  // Step text -> deform index + 1.
  std::unordered_map<std::string, int> deformMap_;
  std::vector<GLuint> deformShaders_;
  std::array<GLHeader, kHeaderCount> headers_;
  mutable std::string undeformedDeformText_;
  std::uint32_t driverChecksum_ = 0;
  bool cacheInvalidated_ = false;
};

extern GLShaderManager gl_shaderManager;
