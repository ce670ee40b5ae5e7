/*
 * Loads the GLSL texts of each program, then compiles and links its permutations, either in
 * advance through the build queue or when a bind first needs one. AddShader assembles the texts,
 * uniform layout and checksum, and BuildPermutation later takes a program from the binary cache or
 * compiles and links it. Vertex stages are linked with a separate deform shader, shared by all
 * programs and chosen by deform index, with index 0 reserved for the list without steps. The
 * headers must be built before a program is added, because their line counts and texts go into its
 * sources and checksum.
 */
#include "engine/renderer/glsl/GLShaderManager.h"

#include <algorithm>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/Zone.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/CompileReport.h"
#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLUniform.h"
#include "engine/renderer/glsl/MaterialStruct.h"
#include "engine/renderer/glsl/ShaderCache.h"

GLShaderManager gl_shaderManager;

namespace {

// Stage file names are formatted into a buffer of this size.
constexpr int kFileNameSize = 64;

// The version declaration stands first in each list because GLSL allows nothing but comments and
// blanks before "#version". CompileShader passes the pieces on in this order.
constexpr std::initializer_list<GLHeaderKind> kVertexHeaders = {
    GLHeaderKind::VERSION_DECLARATION, GLHeaderKind::COMPAT, GLHeaderKind::ENGINE_CONSTANTS,
    GLHeaderKind::VERTEX};
constexpr std::initializer_list<GLHeaderKind> kFragmentHeaders = {
    GLHeaderKind::VERSION_DECLARATION, GLHeaderKind::COMPAT, GLHeaderKind::ENGINE_CONSTANTS,
    GLHeaderKind::FRAGMENT};
constexpr std::initializer_list<GLHeaderKind> kComputeHeaders = {
    GLHeaderKind::COMPUTE_VERSION_DECLARATION, GLHeaderKind::COMPAT, GLHeaderKind::COMPUTE,
    GLHeaderKind::ENGINE_CONSTANTS, GLHeaderKind::WORLD};

// The words of a macro list. The list may be split on the render thread, so no shared tokenizer.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  constexpr std::string_view kBlanks = " \t\r\n";
  for (std::size_t start = text.find_first_not_of(kBlanks); start != std::string_view::npos;) {
    // The last word may have no blank after it; find_first_of then gives npos, which min turns
    // into the text's size. For "A BC" the second word starts at 2 and ends at 4, and the next
    // search finds nothing and ends the loop.
    std::size_t end = std::min(text.find_first_of(kBlanks, start), text.size());
    words.push_back(text.substr(start, end - start));
    start = text.find_first_not_of(kBlanks, end);
  }
  return words;
}

// A macro whose feature the configuration switched off.
bool Vetoed(std::string_view macro) {
  if (macro == "USE_DELUXE_MAPPING" || macro == "USE_GRID_DELUXE_MAPPING") {
    return !glConfigExt.deluxeMapping;
  }
  if (macro == "USE_PHYSICAL_MAPPING") return !glConfigExt.physicalMapping;
  if (macro == "USE_REFLECTIVE_SPECULAR") return !glConfigExt.specularMapping;
  if (macro == "USE_RELIEF_MAPPING") return !glConfigExt.reliefMapping;
  // A height map in the normal map serves either feature, so this macro is dropped only when both
  // are off.
  if (macro == "USE_HEIGHTMAP_IN_NORMALMAP") {
    return !glConfigExt.reliefMapping && !glConfigExt.normalMapping;
  }
  return false;
}

const char* StageName(GLenum type) {
  switch (type) {
    case GL_VERTEX_SHADER:
      return "vertex";
    case GL_FRAGMENT_SHADER:
      return "fragment";
    default:
      return "compute";
  }
}

// A deform vertex shader's text: its step macros, then the deform file with its own line numbers.
std::string DeformShaderText(const std::string& steps) {
  return steps + "\n#line 0\n" + GLShaderManager::GetShaderText("deformVertexes_vp.glsl");
}

template <typename T>
std::unique_ptr<T[], ZoneFree> ZoneArray(std::size_t count) {
  // The memory is raw: no constructors run, so T must be a plain type such as GLint. The ZoneFree
  // deleter pairs with Z_Malloc.
  return std::unique_ptr<T[], ZoneFree>(static_cast<T*>(Z_Malloc(count * sizeof(T))));
}

}  // namespace

GLShaderManager::GLShaderManager() = default;

GLShaderManager::~GLShaderManager() = default;

// The number of lines that stand before a stage's text, handed to ProcessInserts with that text.
int GLShaderManager::LineCount(std::initializer_list<GLHeaderKind> headers) const {
  int lines = 0;
  for (GLHeaderKind kind : headers) lines += Header(kind).lineCount;
  return lines;
}

// Drops any permutations built from earlier texts, then fixes the uniform layout before the texts
// are assembled. The order matters: the material layout may replace the uniform list, and both the
// indexes and the checksum depend on what came before them.
void GLShaderManager::LoadShaderSources(GLShader& shader) const {
  shader.DeletePermutations();
  // One row for deform index 0: three macros give 1 << 3 = 8 empty entries. BuildPermutation adds
  // further rows when a larger deform index is asked for.
  shader.programs_.resize(std::size_t(1) << shader.compileMacros_.size());

  if (shader.materialVariant_) {
    MaterialLayout layout = GLSL_MaterialLayout(shader.uniforms_);
    shader.uniforms_ = std::move(layout.uniforms);
    shader.materialStructSize_ = layout.structSize;
    shader.materialStructPadding_ = layout.structPadding;
  }
  // Each uniform gets its list position and its byte offset in the value cache. Sizes of 16, 4 and
  // 64 give offsets 0, 16 and 20 and a storage size of 84.
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < shader.uniforms_.size(); ++i) {
    shader.uniforms_[i]->SetLayout(std::uint32_t(i), offset);
    offset += shader.uniforms_[i]->GetValueCacheSize();
  }
  shader.uniformStorageSize_ = int(offset);
  for (std::size_t i = 0; i < shader.uniformBlocks_.size(); ++i) {
    shader.uniformBlocks_[i]->SetBlockIndex(int(i));
  }

  auto load = [&](const char* suffix, std::initializer_list<GLHeaderKind> headers) {
    char fileName[kFileNameSize];
    Com_sprintf(fileName, kFileNameSize, "%s%s", shader.mainShaderName_, suffix);
    return ProcessInserts(fileName, GetShaderText(fileName), LineCount(headers));
  };
  if (shader.hasVertexStage_) shader.vertexText_ = load("_vp.glsl", kVertexHeaders);
  if (shader.hasFragmentStage_) shader.fragmentText_ = load("_fp.glsl", kFragmentHeaders);
  if (shader.hasComputeStage_) shader.computeText_ = load("_cp.glsl", kComputeHeaders);
  if (shader.materialVariant_ && glConfigExt.usingMaterialSystem) {
    shader.vertexText_ = GLSL_AddMaterialStruct(shader, shader.vertexText_);
    shader.fragmentText_ = GLSL_AddMaterialStruct(shader, shader.fragmentText_);
  }
  // Comes last because it hashes the finished texts, material struct included.
  ComputeSourceChecksum(shader);
}

// Built on first use and kept, since every program with a vertex stage hashes it. BuildDeformSteps
// compiles this same text for index 0.
const std::string& GLShaderManager::UndeformedDeformText() const {
  if (undeformedDeformText_.empty()) {
    undeformedDeformText_ = DeformShaderText(GLSL_DeformStepText(nullptr, 0));
  }
  return undeformedDeformText_;
}

// The value ties a cached binary to the headers and texts it was made from. The pieces need a
// fixed order here, not the order in which they are compiled. Macros are left out, as one checksum
// serves all permutations of the program.
void GLShaderManager::ComputeSourceChecksum(GLShader& shader) const {
  std::string text;
  if (shader.hasVertexStage_ || shader.hasFragmentStage_) {
    for (GLHeaderKind kind :
         {GLHeaderKind::VERSION_DECLARATION, GLHeaderKind::COMPAT, GLHeaderKind::ENGINE_CONSTANTS,
          GLHeaderKind::VERTEX, GLHeaderKind::FRAGMENT}) {
      text += Header(kind).text;
    }
  } else if (shader.hasComputeStage_) {
    for (GLHeaderKind kind :
         {GLHeaderKind::COMPUTE_VERSION_DECLARATION, GLHeaderKind::COMPAT,
          GLHeaderKind::ENGINE_CONSTANTS, GLHeaderKind::COMPUTE, GLHeaderKind::WORLD}) {
      text += Header(kind).text;
    }
  }
  if (shader.hasVertexStage_) text += shader.vertexText_;
  if (shader.hasFragmentStage_) text += shader.fragmentText_;
  if (shader.hasComputeStage_) text += shader.computeText_;
  // Every undeformed permutation links the deform shader of the empty list: a change there alone
  // must not load a stale binary.
  if (shader.hasVertexStage_) text += UndeformedDeformText();
  shader.sourceChecksum_ = Com_MD5Fold32(text.data(), text.size());
}

// Forgets an earlier invalidation and takes the checksum of the driver now in use, so that
// binaries are compared with the current renderer and version strings.
void GLShaderManager::ResetCache() {
  std::string driver = std::string(glConfig.rendererString) + glConfig.versionString;
  driverChecksum_ = Com_MD5Fold32(driver.data(), driver.size());
  cacheInvalidated_ = false;
}

// If loading throws, the program is destroyed and neither list has changed. The manager owns the
// program; the returned pointer is valid until RemoveShader or DestroyShaders.
GLShader* GLShaderManager::AddShader(std::unique_ptr<GLShader> shader) {
  LoadShaderSources(*shader);
  GLShader* added = shader.get();
  shaders_.push_back(std::move(shader));
  buildQueue_.push_back(added);
  return added;
}

void GLShaderManager::RemoveShader(const GLShader* shader) {
  // The queue holds plain pointers, so an entry left behind would make BuildAll use a destroyed
  // program.
  std::erase(buildQueue_, shader);
  std::erase_if(shaders_,
                [&](const std::unique_ptr<GLShader>& owned) { return owned.get() == shader; });
}

// True only when a permutation was newly built. False covers an index out of range, one already
// built, conflicting macros and a switched-off feature; a compile or link failure throws
// ShaderException instead.
bool GLShaderManager::BuildPermutation(GLShader& shader, int macroBits, int deformIndex) {
  std::size_t macroCount = shader.compileMacros_.size();
  if (macroBits < 0 || std::size_t(macroBits) >= (std::size_t(1) << macroCount)) return false;
  // Index 0 is let through even when no deform shader exists yet, because it is built below on
  // demand. Any other index must have come from BuildDeformSteps.
  if (deformIndex < 0 || (deformIndex > 0 && std::size_t(deformIndex) >= deformShaders_.size())) {
    return false;
  }
  std::size_t index = shader.PermutationIndex(macroBits, deformIndex);
  if (index < shader.programs_.size() && shader.programs_[index] != nullptr &&
      shader.programs_[index]->program != 0) {
    return false;
  }

  std::string macros;
  if (!shader.GetCompileMacrosString(macroBits, macros)) return false;
  // The program's own defines are added before the veto, so a switched-off feature among them also
  // stops the build.
  shader.AppendCompileMacros(macros);
  if (std::ranges::any_of(Words(macros), Vetoed)) return false;

  if (shader.hasVertexStage_ && deformShaders_.empty()) BuildDeformSteps(nullptr, 0);
  if (index >= shader.programs_.size()) {
    // Grows by whole deform rows, as BuiltProgram relies on. With three macros, macro bits 5 and
    // deform index 2 give index 5 + (2 << 3) = 21, and the table grows to 3 << 3 = 24 entries.
    shader.programs_.resize(std::size_t(deformIndex + 1) << macroCount);
  }
  // Taken only after the resize, which would move the slots and leave this reference dangling.
  // Nothing below resizes the table again.
  auto& slot = shader.programs_[index];
  if (slot == nullptr) slot = std::make_unique<ShaderProgram>();
  ShaderProgram& record = *slot;
  record.attributes = shader.requiredVertexAttributes_;

  bool cached = GLSL_ShaderCacheApplies(deformIndex);
  // While cacheInvalidated_ is set no load is tried, but freshly linked programs are still saved.
  if (!cached || cacheInvalidated_ ||
      !GLSL_LoadCachedProgram(shader, index, record, driverChecksum_, cacheInvalidated_)) {
    // A deformed permutation links the stages of the undeformed one with its own deform shader.
    auto& baseSlot = shader.programs_[std::size_t(macroBits)];
    // The macro bits alone are the index in row 0. For deform index 0 this is the same slot as
    // above; otherwise the new base record only lends its stages, and with no program of its own
    // it still counts as not built.
    if (baseSlot == nullptr) baseSlot = std::make_unique<ShaderProgram>();
    CompilePermutation(shader, *baseSlot, macros);
    LinkPermutation(shader, record, *baseSlot, deformIndex);
    if (cached) GLSL_SaveCachedProgram(shader, index, record, driverChecksum_);
  }

  LookUpUniforms(shader, record);
  // Building may happen while another program is bound for drawing: that binding stays.
  ShaderProgram* previous = glState.currentProgram;
  GL_BindProgram(&record);
  shader.SetSamplerUnits(record);
  GL_BindProgram(previous);
  GL_CheckErrors(__FILE__, __LINE__);
  return true;
}

// Joins the stages of the base record with the deform shader of this index. The record's program
// is either linked or 0 on leaving, so a failed build can be tried again.
void GLShaderManager::LinkPermutation(const GLShader& shader, ShaderProgram& record,
                                      const ShaderProgram& base, int deformIndex) const {
  record.program = glCreateProgram();
  if (shader.hasVertexStage_) {
    glAttachShader(record.program, base.vertexShader);
    glAttachShader(record.program, deformShaders_[std::size_t(deformIndex)]);
  }
  if (shader.hasFragmentStage_) glAttachShader(record.program, base.fragmentShader);
  if (shader.hasComputeStage_ && deformIndex == 0) {
    glAttachShader(record.program, base.computeShader);
  }
  // Attribute bindings take effect at the next link, so they must be set before LinkProgram. All
  // programs thus share the same locations.
  for (int location = 0; location < kVertexAttributeCount; ++location) {
    glBindAttribLocation(record.program, GLuint(location), kVertexAttributeNames[location]);
  }
  try {
    LinkProgram(record.program);
  } catch (const ShaderException&) {
    // An unlinked program must not pass for a built permutation.
    glDeleteProgram(record.program);
    record.program = 0;
    throw;
  }
}

// Runs for linked and cached programs alike, since locations belong to the program object. A
// uniform that the linker removed gets location -1, and its cache slot is reserved all the same.
void GLShaderManager::LookUpUniforms(GLShader& shader, ShaderProgram& record) const {
  const std::vector<GLUniform*>& uniforms = shader.uniforms_;
  record.uniformLocations = ZoneArray<GLint>(uniforms.size());
  record.uniformValueCache = ZoneArray<std::uint8_t>(std::size_t(shader.uniformStorageSize_));
  for (std::size_t i = 0; i < uniforms.size(); ++i) {
    record.uniformLocations[uniforms[i]->GetLocationIndex()] =
        glGetUniformLocation(record.program, uniforms[i]->GetUniformName().c_str());
  }
  if (!glConfigExt.uniformBufferObjectAvailable) return;
  const std::vector<GLUniformBlock*>& blocks = shader.uniformBlocks_;
  record.uniformBlockIndexes = ZoneArray<GLuint>(blocks.size());
  for (const GLUniformBlock* block : blocks) {
    record.uniformBlockIndexes[std::size_t(block->GetBlockIndex())] =
        glGetUniformBlockIndex(record.program, block->GetBlockName().c_str());
  }
}

void GLShaderManager::CompilePermutation(const GLShader& shader, ShaderProgram& record,
                                         const std::string& macros) const {
  // Only absent stages are compiled. The base record may already hold them from an earlier deform
  // index, and then nothing is done.
  bool missing = (shader.hasVertexStage_ && record.vertexShader == 0) ||
                 (shader.hasFragmentStage_ && record.fragmentShader == 0) ||
                 (shader.hasComputeStage_ && record.computeShader == 0);
  if (!missing) return;
  std::string block;
  // Each word becomes a define with the value 1, placed after the headers and ahead of the stage's
  // text.
  for (std::string_view word : Words(macros)) GLSL_AddDefineInt(block, word, 1);
  Log::Debug("building %s shader permutation with macro: %s", shader.mainShaderName_,
             macros.empty() ? "none" : macros);
  // Each stage is stored as soon as it compiles. If the fragment stage then throws, the vertex
  // stage stays in the record and is not compiled again on the next try.
  if (shader.hasVertexStage_ && record.vertexShader == 0) {
    record.vertexShader =
        CompileShader(shader.name_, kVertexHeaders, block + shader.vertexText_, GL_VERTEX_SHADER);
  }
  if (shader.hasFragmentStage_ && record.fragmentShader == 0) {
    record.fragmentShader = CompileShader(shader.name_, kFragmentHeaders,
                                          block + shader.fragmentText_, GL_FRAGMENT_SHADER);
  }
  if (shader.hasComputeStage_ && record.computeShader == 0) {
    record.computeShader = CompileShader(shader.name_, kComputeHeaders, block + shader.computeText_,
                                         GL_COMPUTE_SHADER);
  }
}

GLuint GLShaderManager::CompileShader(std::string_view programName,
                                      std::initializer_list<GLHeaderKind> headers,
                                      const std::string& text, GLenum type) const {
  // Room for every header kind plus the stage's own text. The lengths are passed explicitly, so GL
  // does not look for terminators.
  const GLchar* strings[kHeaderCount + 1];
  GLint lengths[kHeaderCount + 1];
  GLsizei count = 0;
  for (GLHeaderKind kind : headers) {
    strings[count] = Header(kind).text.data();
    lengths[count++] = GLint(Header(kind).text.size());
  }
  strings[count] = text.data();
  lengths[count++] = GLint(text.size());

  GLuint shader = glCreateShader(type);
  glShaderSource(shader, count, strings, lengths);
  glCompileShader(shader);
  GL_CheckErrors(__FILE__, __LINE__);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;

  // The report needs the shader object, so it comes before the deletion.
  GLSL_ReportCompileFailure(programName, shader);
  glDeleteShader(shader);
  throw ShaderException(
      Str::Format("Couldn't compile %s shader: %s", StageName(type), programName));
}

void GLShaderManager::LinkProgram(GLuint program) const {
  if (glConfigExt.getProgramBinaryAvailable) {
    // The hint must be set before linking to count for that link; it asks the driver to keep a
    // binary that can be fetched for the cache.
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  }
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return;
  Log::Warn("Link log:");
  Log::Warn("%s", GLSL_GetInfoLog(program));
  throw ShaderException("Shaders failed to link!");
}

// Builds the undeformed permutations only; deformed ones wait for a bind. A program leaves the
// queue after its last combination, so if one throws, it stays in front and a later call skips
// what is already built.
void GLShaderManager::BuildAll() {
  int start = Sys::Milliseconds();
  int built = 0;
  while (!buildQueue_.empty()) {
    GLShader& shader = *buildQueue_.front();
    int combinations = 1 << shader.compileMacros_.size();
    for (int macroBits = 0; macroBits < combinations; ++macroBits) {
      if (BuildPermutation(shader, macroBits, 0)) ++built;
    }
    buildQueue_.pop_front();
  }
  Log::Notice("built %d glsl shaders in %d msec", built, Sys::Milliseconds() - start);
}

// Returns the deform index for a list of deforms. Lists that give the same step text share one
// shader, and a negative count is taken as an empty list.
int GLShaderManager::BuildDeformSteps(const vertexDeform_t* deforms, int count) {
  std::string steps = GLSL_DeformStepText(deforms, std::max(count, 0));
  auto known = deformMap_.find(steps);
  // The map holds the index plus one, because it stores the size after the insertion: the first
  // shader is stored as 1 and returned as 0.
  if (known != deformMap_.end()) return known->second - 1;
  // Index 0 is the list without steps, whichever list is asked for first.
  if (deformShaders_.empty() && steps != GLSL_DeformStepText(nullptr, 0)) {
    // Goes one level deep, since the inner call asks for the empty list itself and fails this
    // test.
    BuildDeformSteps(nullptr, 0);
  }
  std::string text = deformShaders_.empty() ? UndeformedDeformText() : DeformShaderText(steps);
  GLuint shader =
      CompileShader("deformVertexes", {GLHeaderKind::VERSION_DECLARATION, GLHeaderKind::VERTEX},
                    text, GL_VERTEX_SHADER);
  // Reached only after a successful compile, so a throw leaves the list and the map in step.
  deformShaders_.push_back(shader);
  deformMap_.emplace(std::move(steps), int(deformShaders_.size()));
  return int(deformShaders_.size()) - 1;
}

// The programs go first, which deletes the permutations that the deform shaders are attached to.
// The map must be emptied with the shader list, or it would hand out indexes of deleted shaders,
// and the queue's pointers are dead once the programs are gone.
void GLShaderManager::DestroyShaders() {
  shaders_.clear();
  for (GLuint shader : deformShaders_) glDeleteShader(shader);
  deformShaders_.clear();
  deformMap_.clear();
  undeformedDeformText_.clear();
  buildQueue_.clear();
  GL_BindNullProgram();
}
