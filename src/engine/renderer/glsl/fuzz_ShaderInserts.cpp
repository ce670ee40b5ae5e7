// Expands the #insert lines of arbitrary text whose pieces are the test family's files, read as
// external texts: a broken or hostile text gives a ShaderException, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"

namespace {

const GLSLTest::ShaderDirectory& Pieces() {
  static const GLSLTest::ShaderDirectory directory;
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    Cvar::SetValueForce("shaderpath", Pieces().Path());
    shaderKind = ShaderKind::EXTERNAL;
    return true;
  }();
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    std::string expanded = GLShaderManager::ProcessInserts("fuzz_vp.glsl", text, int(size % 1000));
    if (expanded.size() < text.size()) __builtin_trap();
  } catch (const ShaderException&) {
  }
  return 0;
}
