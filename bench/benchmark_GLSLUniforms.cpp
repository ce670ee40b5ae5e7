// Setting unchanged uniforms and binding the bound permutation, against memcmp of the same bytes,
// on SDL's offscreen driver (llvmpipe). Goals: at most twice the memcmp time, no GL call and no
// heap call per iteration (counted on GLEW's entry points and this program's operator new).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "HeapCallCounter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/tests/GLCallCounter.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"

namespace {

using Bench::countingHeapCalls;
using Bench::heapCalls;

constexpr long kIterations = 1000000;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The renderer on an offscreen window, with the test family's program bound.
GLSLTest::GLShader_testUniforms& BoundProgram() {
  static GLSLTest::GLShader_testUniforms* program = [] {
    static GLSLTest::ShaderDirectory directory;
    unsetenv("DISPLAY");
    Cvar::SetValueForce("shaderpath", directory.Path());
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", "64");
    Cvar_Set("r_customheight", "64");
    static GLConfig config;
    static GLConfigExt configExt;
    if (!GetRefAPI()->BeginRegistration(&config, &configExt)) std::abort();
    auto* added = static_cast<GLSLTest::GLShader_testUniforms*>(
        gl_shaderManager.AddShader(std::make_unique<GLSLTest::GLShader_testUniforms>()));
    added->BindProgram(0);
    std::atexit([] { GetRefAPI()->Shutdown(true); });
    return added;
  }();
  return *program;
}

void SetAll(GLSLTest::GLShader_testUniforms& program) {
  program.u_AlphaThreshold::SetValue(0.5f);
  program.u_numLights::SetValue(3);
  program.u_SpecularExponent::SetValue(1.0f, 2.0f);
  program.u_ViewOrigin::SetValue(1.0f, 2.0f, 3.0f);
  program.u_Color::SetValue(1.0f, 0.5f, 0.25f, 1.0f);
  program.u_ModelMatrix::SetValue(false, kIdentity);
}

void BM_UnchangedSetsAndBind(benchmark::State& state) {
  GLSLTest::GLShader_testUniforms& program = BoundProgram();
  SetAll(program);
  GLSLTest::GLCallCounter calls;
  heapCalls = 0;
  countingHeapCalls = true;
  for (auto _ : state) {
    program.BindProgram(0);
    SetAll(program);
  }
  countingHeapCalls = false;
  state.counters["GL calls per iteration"] = benchmark::Counter(
      double(GLSLTest::GLCallCounter::uniforms + GLSLTest::GLCallCounter::useProgram),
      benchmark::Counter::kAvgIterations);
  state.counters["heap calls per iteration"] =
      benchmark::Counter(double(heapCalls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnchangedSetsAndBind)->Iterations(kIterations);
// memcmp of the bytes the sets compare, with the cache slots of the bound permutation: the floor
// the cached setters aim at. The bind compares the state cache's program pointer.
void BM_MemcmpOfTheSameBytes(benchmark::State& state) {
  GLSLTest::GLShader_testUniforms& program = BoundProgram();
  SetAll(program);
  const float alpha = 0.5f;
  const int lights = 3;
  const float specular[2] = {1, 2};
  const float origin[3] = {1, 2, 3};
  const float color[4] = {1, 0.5f, 0.25f, 1};
  const GLUniform* uniforms[] = {static_cast<u_AlphaThreshold*>(&program),
                                 static_cast<u_numLights*>(&program),
                                 static_cast<u_SpecularExponent*>(&program),
                                 static_cast<u_ViewOrigin*>(&program),
                                 static_cast<u_Color*>(&program),
                                 static_cast<u_ModelMatrix*>(&program)};
  const void* values[] = {&alpha, &lights, specular, origin, color, kIdentity};
  struct Compare {
    const void* value;
    const void* slot;
    std::size_t size;
  } compares[std::size(uniforms) + 1];
  for (std::size_t i = 0; i < std::size(uniforms); ++i) {
    compares[i] = {values[i], program.GetCurrentValueCache() + uniforms[i]->GetCacheOffset(),
                   uniforms[i]->GetValueCacheSize()};
  }
  ShaderProgram* bound = program.GetCurrentProgram();
  compares[std::size(uniforms)] = {&bound, &glState.currentProgram, sizeof(bound)};
  int differences = 0;
  for (auto _ : state) {
    for (const Compare& compare : compares) {
      differences += std::memcmp(compare.value, compare.slot, compare.size) != 0;
    }
    benchmark::DoNotOptimize(differences);
  }
  if (differences != 0) state.SkipWithError("the values differ from the cache");
}
BENCHMARK(BM_MemcmpOfTheSameBytes)->Iterations(kIterations);

}  // namespace
