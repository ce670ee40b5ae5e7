// The binary program cache on a real GL, with its files under "glsl/" in a temporary home path:
// a warm start links what a cold one wrote, and every kind of unusable file is compiled over
// and rewritten, reported only for another driver or a wrong size.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderCache.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/glsl/programs/tests/ProgramsGLFixture.h"
#include "engine/renderer/thread/RenderThread.h"

// POSIX leaves it to the program to declare this. The spawned test run gets it as its environment,
// and so sees the home path set just before.
extern char** environ;

namespace ProgramsTest {
namespace {

// Where the run for the other driver writes its files.
constexpr const char* kOtherDriverHome = "CORVEX_TEST_CACHE_HOME";

// A file that is missing or can't be opened gives an empty string, so a comparison of contents
// fails instead of the helper.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file but creates no directories, and a failed open goes unnoticed, so the
// directory must exist first.
void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Reads a little-endian 32-bit word by its index, counted in words: word 2 is bytes 8 to 11, and
// the bytes 02 01 00 00 give 0x0102. The loop starts at the highest byte. A file too short for the
// word makes at() throw, which fails the test.
std::uint32_t Word(const std::string& file, std::size_t word) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | std::uint8_t(file.at(word * 4 + std::size_t(i)));
  return value;
}

// The inverse of Word, lowest byte first. The index is not checked here, so the string must
// already hold the word.
void SetWord(std::string& file, std::size_t word, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[word * 4 + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
}

// The spawned run selects its test by this fixture's name, so a new name has to go into the filter
// string of the last test too.
class ShaderCache : public ProgramsGL {
 protected:
  void SetUp() override {
    ProgramsGL::SetUp();
    const char* shared = std::getenv(kOtherDriverHome);
    // With the variable set, this process is the child of another test run. The directory belongs
    // to the parent, which looks at the files after the child has exited, so TearDown must not
    // remove it.
    if (shared != nullptr) {
      root_ = shared;
      keepRoot_ = true;
    } else {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "corvex-cache-XXXXXX").string();
      // mkdtemp replaces the X's in place, so the pattern has to be a writable string and holds
      // the real path afterwards.
      ASSERT_NE(mkdtemp(pattern.data()), nullptr);
      root_ = pattern;
    }
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/lib");
    FS::Initialize(root_ + "/home", root_ + "/lib", {});
  }
  void TearDown() override {
    ProgramsGL::TearDown();
    // One test points the cvar at a directory that it then deletes. The value would otherwise
    // outlive the test in this process.
    Cvar::SetValueForce("shaderpath", "");
    std::error_code ignored;
    if (!keepRoot_) std::filesystem::remove_all(root_, ignored);
  }

  // Starts with nothing built; false when this GL keeps no program binaries.
  bool StartCache(const Settings& settings = {}) {
    // Permutations built during the start would already have touched the files and would spoil the
    // counts that Build returns.
    Settings all = settings;
    all.emplace_back("r_lazyShaders", "2");
    EXPECT_TRUE(Start(all));
    return glConfigExt.getProgramBinaryAvailable;
  }
  // Every permutation of the program, as BuildAll builds them; how many were compiled.
  static int Build(GLShader* program) {
    int compiled = 0;
    // Each bit stands for one macro, so two macros give the candidates 0 to 3. A combination that
    // the macros refuse makes BuildPermutation return false and is skipped.
    for (int bits = 0; bits < (1 << program->GetCompileMacros().size()); ++bits) {
      if (!gl_shaderManager.BuildPermutation(*program, bits, 0)) continue;
      // A program loaded from a binary has no shader objects, so a vertex shader tells a compiled
      // permutation from a cached one. The bits serve as the index only because the deform index
      // is 0 here.
      if (program->GetPermutations()[std::size_t(bits)]->vertexShader != 0) ++compiled;
    }
    return compiled;
  }
  // The render thread's work in place of a command list.
  static void BuildFogOnRenderThread(const RenderCommand*) {
    compiledOnRenderThread = Build(gl_fogTarsk3Shader);
  }
  // The index is the permutation's number: File("fogTarsk3", 1) ends in
  // "/home/glsl/fogTarsk3/fogTarsk3_1.bin".
  std::string File(const std::string& program, int index) const {
    return root_ + "/home/glsl/" + program + "/" + program + "_" + std::to_string(index) + ".bin";
  }
  // The fog program has three permutations: none, bones and frames (the last two refuse each
  // other).
  void ColdStart() {
    EXPECT_EQ(Build(gl_fogTarsk3Shader), 3);
    // Drops the built programs but not their files, so the next Build has to turn to the cache.
    // Clearing the capture afterwards limits later message counts to that second build.
    GLSL_Restart_f();
    capture.Clear();
  }

  // Static because the executor is a plain function without a fixture object. Read it only after
  // waiting for the render thread.
  inline static int compiledOnRenderThread = 0;
  std::string root_;
  bool keepRoot_ = false;
};

TEST_F(ShaderCache, AWarmStartLinksWhatTheColdOneWrote) {
  if (!StartCache()) GTEST_SKIP() << "no program binaries on this GL";
  EXPECT_EQ(Build(gl_fogTarsk3Shader), 3);
  for (int index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    std::string file = ReadFile(File("fogTarsk3", index));
    ASSERT_GT(file.size(), kShaderCacheHeaderSize);
    // Words 3 and 4 hold the macro types in the program's order, word 5 is an unused slot that
    // stays zero, word 13 is the number of macros, and word 15 is the length of the binary behind
    // the header.
    EXPECT_EQ(Word(file, 0), SHADER_CACHE_VERSION);
    EXPECT_EQ(Word(file, 1), gl_fogTarsk3Shader->GetSourceChecksum());
    EXPECT_EQ(Word(file, 2), gl_shaderManager.GetDriverChecksum());
    EXPECT_EQ(Word(file, 3), 1u) << "USE_VERTEX_SKINNING";
    EXPECT_EQ(Word(file, 4), 2u) << "USE_VERTEX_ANIMATION";
    EXPECT_EQ(Word(file, 5), 0u);
    EXPECT_EQ(Word(file, 13), 2u);
    EXPECT_EQ(Word(file, 15), file.size() - kShaderCacheHeaderSize);
  }
  // Number 3 would set both macros, which refuse each other, so it is never built.
  EXPECT_FALSE(std::filesystem::exists(File("fogTarsk3", 3)));

  GLSL_Restart_f();
  capture.Clear();
  EXPECT_EQ(Build(gl_fogTarsk3Shader), 0) << "nothing compiled";
  EXPECT_FALSE(capture.Contains("building fogTarsk3 shader permutation"));
  const ShaderProgram& loaded = *gl_fogTarsk3Shader->GetPermutations()[0];
  ASSERT_NE(loaded.program, 0u);
  EXPECT_NE(loaded.uniformLocations[gl_fogTarsk3Shader->u_Color::GetLocationIndex()], -1);
  // Starts at -1 so that a query that writes nothing can't pass for unit 0.
  GLint unit = -1;
  glGetUniformiv(loaded.program, glGetUniformLocation(loaded.program, "u_FogMap"), &unit);
  EXPECT_EQ(unit, 0) << "a loaded program gets its units too";
  EXPECT_FALSE(capture.Contains("Invalidating shader binary cache"));
}

TEST_F(ShaderCache, ExternalTextsAndTheCvarLeaveTheFilesAlone) {
  if (!StartCache({{"r_glslCache", "0"}})) GTEST_SKIP() << "no program binaries on this GL";
  Build(gl_fogTarsk3Shader);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/home/glsl"));
  Stop();

  // A file there is neither read nor written with external texts, whatever the cvar says.
  std::filesystem::create_directories(root_ + "/home/glsl/fogTarsk3");
  // Five bytes that no build would write, so finding them unchanged later shows that the file was
  // not rewritten.
  WriteFile(File("fogTarsk3", 0), "stale");
  std::string directory = (std::filesystem::temp_directory_path() / "corvex-ext-XXXXXX").string();
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  // The directory gets every built-in text, so the external set is complete and compiles like the
  // built-in one.
  for (const auto& [name, text] : GLSL_BuiltInSources) WriteFile(directory + "/" + name, text);
  // Has to precede the start, which decides between built-in and external texts.
  Cvar::SetValueForce("shaderpath", directory);
  StartCache();
  EXPECT_EQ(shaderKind, ShaderKind::EXTERNAL);
  EXPECT_EQ(Build(gl_fogTarsk3Shader), 3);
  EXPECT_EQ(ReadFile(File("fogTarsk3", 0)), "stale");
  EXPECT_FALSE(std::filesystem::exists(File("fogTarsk3", 1)));
  std::filesystem::remove_all(directory);
}

TEST_F(ShaderCache, AnotherDriverInvalidatesTheCacheOnceAndEveryFileIsRenewed) {
  if (!StartCache()) GTEST_SKIP() << "no program binaries on this GL";
  // Built before ColdStart, whose restart then drops both programs and leaves four files to spoil.
  Build(gl_fogGlobalShader);
  ColdStart();
  for (const auto& [program, index] :
       {std::pair{"fogTarsk3", 0}, {"fogTarsk3", 1}, {"fogTarsk3", 2}, {"fogGlobal", 0}}) {
    std::string file = ReadFile(File(program, index));
    // Flipping one bit gives a value that differs from this driver's checksum, whatever that is.
    SetWord(file, 2, Word(file, 2) ^ 1);
    WriteFile(File(program, index), file);
  }
  EXPECT_EQ(Build(gl_fogTarsk3Shader), 3);
  EXPECT_EQ(Build(gl_fogGlobalShader), 1);
  // Four files of two programs are refused, yet the message comes once: it belongs to the whole
  // set of shaders, not to a program or file.
  EXPECT_EQ(capture.CountContaining("Invalidating shader binary cache"), 1);
  for (const auto& [program, index] :
       {std::pair{"fogTarsk3", 0}, {"fogTarsk3", 1}, {"fogTarsk3", 2}, {"fogGlobal", 0}}) {
    EXPECT_EQ(Word(ReadFile(File(program, index)), 2), gl_shaderManager.GetDriverChecksum());
  }
  // The next set trusts the renewed files again.
  GLSL_Restart_f();
  EXPECT_EQ(Build(gl_fogTarsk3Shader), 0);
}

TEST_F(ShaderCache, UnusableFilesAreCompiledOverAndRewritten) {
  if (!StartCache()) GTEST_SKIP() << "no program binaries on this GL";
  ColdStart();
  std::string other = ReadFile(File("fogTarsk3", 0));
  // Swaps the macro types 1 and 2, as if the program had listed its macros in the other order. The
  // size still fits, so only the comparison of macros can refuse this file.
  SetWord(other, 3, 2);
  SetWord(other, 4, 1);
  WriteFile(File("fogTarsk3", 0), other);
  std::string cut = ReadFile(File("fogTarsk3", 1));
  // Word 15 now promises one byte more than follows the header.
  cut.pop_back();
  WriteFile(File("fogTarsk3", 1), cut);
  // One byte short of the 16 words, 64 bytes, that the header takes up.
  WriteFile(File("fogTarsk3", 2), std::string(63, 'x'));

  EXPECT_EQ(Build(gl_fogTarsk3Shader), 3);
  EXPECT_EQ(capture.CountContaining("Shader cache glsl/fogTarsk3/fogTarsk3_1.bin has wrong size"),
            1);
  // The shorter text would match a report on any of the three files, so a count of 1 means that
  // files 0 and 2 caused none.
  EXPECT_EQ(capture.CountContaining("Shader cache"), 1)
      << "reordered macros and short files are quiet";
  EXPECT_FALSE(capture.Contains("Invalidating shader binary cache"));
  for (int index : {0, 1, 2}) {
    std::string file = ReadFile(File("fogTarsk3", index));
    EXPECT_EQ(Word(file, 3), 1u);
    EXPECT_EQ(Word(file, 15), file.size() - kShaderCacheHeaderSize);
  }
}

TEST_F(ShaderCache, DeformedPermutationsNeverTouchTheCache) {
  if (!StartCache()) GTEST_SKIP() << "no program binaries on this GL";
  vertexDeform_t deform{};
  deform.kind = DEFORM_MOVE;
  deform.moveOffset[0] = 1.0f;
  deform.wave = {GF_SIN, 0.0f, 1.0f, 0.0f, 1.0f};
  int index = GLSL_BuildDeformSteps(&deform, 1);
  // Index 0 stands for no deform, so the first one built gets 1. The file number below depends on
  // it: 1 * 4 + 0 = 4.
  ASSERT_EQ(index, 1);
  // The deformed permutation of no macros is number 4 of a program with two macros.
  std::filesystem::create_directories(root_ + "/home/glsl/fogTarsk3");
  WriteFile(File("fogTarsk3", 4), "left alone");
  gl_fogTarsk3Shader->BindProgram(index);
  EXPECT_EQ(ReadFile(File("fogTarsk3", 4)), "left alone");
  EXPECT_FALSE(std::filesystem::exists(File("fogTarsk3", 0)))
      << "it compiles the undeformed stages, but links no undeformed program";
  // The same program without the deform does write its file, which shows that the cache was on all
  // along.
  gl_fogTarsk3Shader->BindProgram(0);
  EXPECT_TRUE(std::filesystem::exists(File("fogTarsk3", 0)));
}

// A lazy build on the render thread: the files are read and written through the filesystem,
// which only the main thread may use, so that thread compiles and leaves them alone.
TEST_F(ShaderCache, PermutationsBuiltOffTheMainThreadCompileAndLeaveTheFilesAlone) {
  if (!StartCache()) GTEST_SKIP() << "no program binaries on this GL";
  ColdStart();
  // The three files cover different mistakes: the cut file 0 would be reported and rewritten if
  // read, the missing file 1 would appear if written, and the intact file 2 would lower the
  // compile count if loaded.
  std::string cut = ReadFile(File("fogTarsk3", 0));
  cut.pop_back();
  WriteFile(File("fogTarsk3", 0), cut);
  std::filesystem::remove(File("fogTarsk3", 1));

  GLimp_StartRenderThread(BuildFogOnRenderThread);
  // The executor reads no commands; null would end the thread.
  int list = 0;
  GLimp_SubmitToRenderThread(reinterpret_cast<const RenderCommand*>(&list));
  // The wait keeps the local list alive while the thread may hold its address, and makes sure the
  // count is stored before it is checked.
  GLimp_WaitForRenderThread();
  GLimp_StopRenderThread();

  EXPECT_EQ(compiledOnRenderThread, 3) << "the cached files are not loaded there";
  EXPECT_FALSE(capture.Contains("Shader cache")) << "nor read";
  EXPECT_EQ(ReadFile(File("fogTarsk3", 0)), cut) << "nor written";
  EXPECT_FALSE(std::filesystem::exists(File("fogTarsk3", 1)));
}

// Writes the files for the test of the other driver, in the home it names.
TEST_F(ShaderCache, DISABLED_WritesTheFilesOfThisDriver) {
  // The DISABLED_ prefix keeps this out of ordinary runs. The spawning test passes the flag that
  // lets it run.
  if (!StartCache()) GTEST_SKIP() << "no program binaries on this GL";
  EXPECT_EQ(Build(gl_fogTarsk3Shader), 3);
}

TEST_F(ShaderCache, TheOtherDriversFilesInvalidateTheCacheOnce) {
  if (!StartCache()) GTEST_SKIP() << "no program binaries on this GL";
  std::string driver = OnZink() ? "llvmpipe" : "zink";
  // The first start was needed only to learn which driver runs here and whether it keeps binaries.
  // The child then starts its own renderer on the other one.
  Stop();
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ShaderCache.DISABLED_WritesTheFilesOfThisDriver";
  std::vector<std::string> args = {self, filter, "--gtest_also_run_disabled_tests", "-driver",
                                   driver};
  // posix_spawn wants writable pointers ending in a null. They point into args, which must stay
  // unchanged until the call.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  setenv(kOtherDriverHome, root_.c_str(), 1);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Without this, later fixtures in this process would take the directory for a parent's and leave
  // it behind.
  unsetenv(kOtherDriverHome);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A skipped test also exits with 0, so only the missing file tells that the child had nothing to
  // write.
  if (!std::filesystem::exists(File("fogTarsk3", 0))) {
    GTEST_SKIP() << "the other driver keeps no program binaries";
  }

  capture.Clear();
  StartCache();
  EXPECT_EQ(Build(gl_fogTarsk3Shader), 3);
  EXPECT_EQ(capture.CountContaining("Invalidating shader binary cache"), 1);
}

}  // namespace
}  // namespace ProgramsTest
