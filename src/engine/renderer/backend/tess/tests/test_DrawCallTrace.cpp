// The back end's own draw-call count confirmed from outside: a child of this program draws
// batches under apitrace, and the draw calls of the trace's dump are counted against its
// counters. Native build only: the tracer's preloaded wrapper and the sanitizers do not mix.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/tests/WindowQuad.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

constexpr const char* kCountFile = "CORVEX_TRACE_COUNT_FILE";

// Runs the program with the arguments and waits for it; its exit status, -1 when it did not end.
int RunProgram(const std::vector<std::string>& args, const std::string& output) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (!output.empty()) {
      FILE* out = std::freopen(output.c_str(), "w", stdout);
      if (out == nullptr) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class DrawCallTrace : public TestSupport::RendererTest {};

// The child: five batches of one quad over two shaders, each batch one draw.
TEST_F(DrawCallTrace, ChildDrawsBatches) {
  const char* countFile = std::getenv(kCountFile);
  if (countFile == nullptr) GTEST_SKIP() << "run by TheTraceHoldsTheCountedDrawCalls";
  ASSERT_TRUE(Start());
  R_SyncRenderThread();
  shader_t* one =
      R_GetShaderByHandle(RE_RegisterShaderFromImage("test/one", rendererGlobals.whiteImage));
  shader_t* two =
      R_GetShaderByHandle(RE_RegisterShaderFromImage("test/two", rendererGlobals.blackImage));
  const BackEndCounters before = backEnd.pc;
  for (shader_t* shader : {one, two, one, two, one}) {
    TessTest::DrawWindowQuad(Tess_StageIteratorColor, shader);
  }
  glFinish();
  const int draws = backEnd.pc.drawElements - before.drawElements + backEnd.pc.multiDrawElements -
                    before.multiDrawElements;
  std::ofstream(countFile) << draws;
}

TEST_F(DrawCallTrace, TheTraceHoldsTheCountedDrawCalls) {
  // Each driver's run has its own files: they may run at once.
  const std::string base = testing::TempDir() + "/corvex-draws-" + std::to_string(getpid());
  const std::string trace = base + ".trace";
  const std::string counted = base + ".count";
  const std::string dump = base + ".dump";
  std::remove(trace.c_str());
  setenv(kCountFile, counted.c_str(), 1);
  int status = RunProgram({CORVEX_APITRACE, "trace", "--api", "gl", "--output", trace,
                           std::filesystem::read_symlink("/proc/self/exe").string(),
                           "--gtest_filter=DrawCallTrace.ChildDrawsBatches"},
                          "");
  unsetenv(kCountFile);
  ASSERT_EQ(status, 0);
  int draws = -1;
  std::ifstream(counted) >> draws;
  ASSERT_GT(draws, 0);
  ASSERT_EQ(RunProgram({CORVEX_APITRACE, "dump", "--color=never", trace}, dump), 0);
  std::ifstream in(dump);
  std::string line;
  int traced = 0;
  while (std::getline(in, line)) {
    for (const char* call :
         {" glDrawElements(", " glDrawRangeElements(", " glMultiDrawElements("}) {
      if (line.find(call) != std::string::npos) ++traced;
    }
  }
  EXPECT_EQ(traced, draws);
  EXPECT_EQ(draws, 5);
  for (const std::string& file : {trace, counted, dump}) std::remove(file.c_str());
}

}  // namespace
