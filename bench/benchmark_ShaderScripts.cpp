// The shader script index against one tokenizer pass over the same text (goal: indexing takes at
// most four such passes), and R_FindShader of registered and of unknown names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/Hunk.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryWithoutGL.h"
#include "engine/renderer/shaders/scripts/ScriptText.h"

namespace {

// About 3 MiB of scripts in 16 files: shaders of a few stages with comments, and some tables.
const std::vector<ShaderScriptFile>& GeneratedScripts() {
  // Built once, on the first call, and returned by reference afterwards, so all the benchmarks
  // work on identical text.
  static const std::vector<ShaderScriptFile> files = [] {
    std::vector<ShaderScriptFile> made;
    for (int file = 0; file < 16; ++file) {
      std::string text;
      for (int shader = 0; shader < 1200; ++shader) {
        std::string name =
            "textures/set" + std::to_string(file) + "/shader" + std::to_string(shader);
        text += "// " + name + ", generated\n" + name + "\n{\n\tqer_editorimage " + name +
                ".tga\n\tsurfaceparm nonsolid\n\t{\n\t\tmap " + name +
                "_d\n\t\tblendFunc GL_ONE GL_ZERO /* opaque */\n\t\trgbGen identity\n\t}\n\t{\n"
                "\t\tmap $lightmap\n\t\tblendFunc filter\n\t}\n}\n";
        // Shaders 0, 100, ... 1100 are each followed by a table: 12 per file, 192 over the 16
        // files.
        if (shader % 100 == 0) text += "table t" + name + " { snap { 0, 0.5, 1, 0.5 } }\n";
      }
      made.push_back({"scripts/set" + std::to_string(file) + ".shader", std::move(text)});
    }
    return made;
  }();
  return files;
}

// Counts the raw text, comments included. Both throughput figures use it, so their bytes per
// second compare directly although the tokenizer pass reads stripped text.
std::size_t TotalBytes() {
  std::size_t bytes = 0;
  for (const ShaderScriptFile& file : GeneratedScripts()) bytes += file.text.size();
  return bytes;
}

void BM_ParseExtPass(benchmark::State& state) {
  std::string text;
  // Stripping and joining happen before the timed loop, which leaves tokenizing alone to be
  // measured.
  for (const ShaderScriptFile& file : GeneratedScripts()) text += StripShaderComments(file.text);
  for (auto _ : state) {
    const char* cursor = text.c_str();
    int tokens = 0;
    // The loop ends only when COM_ParseExt sets the cursor to null, and the call that does so is
    // counted as well.
    while (cursor != nullptr) {
      COM_ParseExt(&cursor, true);
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes()));
}
BENCHMARK(BM_ParseExtPass)->Unit(benchmark::kMillisecond);

void BM_IndexScripts(benchmark::State& state) {
  // Started without scripts, so the indexing measured is the one in the loop.
  TestSupport::StartRegistryWithoutGL({});
  for (auto _ : state) {
    // Each round indexes into an emptied hunk instead of adding to the last round's memory. The
    // clearing is part of the measured time.
    Hunk_Clear();
    R_IndexShaderScripts(GeneratedScripts());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes()));
}
BENCHMARK(BM_IndexScripts)->Unit(benchmark::kMillisecond);

void BM_FindRegisteredShader(benchmark::State& state) {
  TestSupport::SetStandInImages(true);
  TestSupport::StartRegistryWithoutGL(GeneratedScripts());
  // The third name differs from the generated textures/set0/shader0 in case and by its extension,
  // so the lookup has to cope with both.
  const char* names[] = {"textures/set3/shader17", "textures/set9/shader1100",
                         "TEXTURES/SET0/SHADER0.tga"};
  // The first lookup of each name is made here, untimed, so the loop measures repeated finds.
  for (const char* name : names) R_FindShader(name, shaderKind_t::SHADER_3D_STATIC, 0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(R_FindShader(names[i++ % 3], shaderKind_t::SHADER_3D_STATIC, 0));
  }
}
BENCHMARK(BM_FindRegisteredShader);

// Each name is new: the registry builds its default shader (no image gives one).
void BM_FindUnknownShader(benchmark::State& state) {
  TestSupport::SetStandInImages(false);
  TestSupport::StartRegistryWithoutGL(GeneratedScripts());
  int next = 0;
  for (auto _ : state) {
    // Restarts with the timer paused once the count reaches kMaxShaders - 1, so the registry never
    // fills up. The number in the names runs on across restarts.
    if (shaderArrays.count >= kMaxShaders - 1) {
      state.PauseTiming();
      TestSupport::StartRegistryWithoutGL(GeneratedScripts());
      state.ResumeTiming();
    }
    std::string name = "textures/unknown/" + std::to_string(next++);
    benchmark::DoNotOptimize(R_FindShader(name.c_str(), shaderKind_t::SHADER_3D_STATIC, 0));
  }
  // The setting outlives this function, so it is switched back on for whatever runs next.
  TestSupport::SetStandInImages(true);
}
BENCHMARK(BM_FindUnknownShader);

}  // namespace
