/*
 * Starts and stops the renderer around a test and puts the settings back afterwards. Settings made
 * with Set last until TearDown, those given to Start until Stop, so a test can stop and start
 * again with others. Stop shuts the renderer down before it resets them, and may run twice:
 * started_ prevents a second shutdown.
 */
#include "engine/renderer/glsl/programs/tests/ProgramsGLFixture.h"

#include <string_view>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/renderer/Renderer.h"

namespace ProgramsTest {

void ProgramsGL::SetUp() {
  Log::Suppression().enabled = false;
  Cvar::SetValue("logs.level.default", "debug");
  Set("r_mode", "-1");
  Set("r_customwidth", std::to_string(kWindowSize));
  Set("r_customheight", std::to_string(kWindowSize));
  Set("r_checkGLErrors", "1");
}

void ProgramsGL::TearDown() {
  Stop();
  for (const std::string& name : changed_) Cvar_Reset(name.c_str());
  Log::Suppression().enabled = true;
}

void ProgramsGL::Stop() {
  if (started_) GetRefAPI()->Shutdown(true);
  started_ = false;
  for (const std::string& name : startSettings_) Cvar_Reset(name.c_str());
  startSettings_.clear();
}

void ProgramsGL::Set(const std::string& name, const std::string& value) {
  Cvar_Set(name.c_str(), value.c_str());
  changed_.push_back(name);
}

bool ProgramsGL::Start(const Settings& settings) {
  for (const auto& [name, value] : settings) {
    Cvar_Set(name.c_str(), value.c_str());
    // Noted before the start is tried, so Stop resets it after a failed start too.
    startSettings_.push_back(name);
  }
  started_ = GetRefAPI()->BeginRegistration(&config_, &configExt_);
  return started_;
}

bool ProgramsGL::OnZink() const {
  return std::string_view(glConfig.rendererString).starts_with("zink ");
}

}  // namespace ProgramsTest
