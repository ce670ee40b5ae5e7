/*
 * Takes each test through one cycle: SetUp fixes log levels and window size before any start,
 * Start records success in started_, and TearDown uses that flag to stop a renderer still running.
 * Log suppression is switched off for the test and on again afterwards.
 */
#include "engine/renderer/tests/RendererTestSupport.h"

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/Renderer.h"

namespace TestSupport {

void RendererTest::SetUp() {
  Log::Suppression().enabled = false;
  for (const char* logger : {"logs.level.glconfig", "logs.level.default"}) {
    Cvar::SetValue(logger, "debug");
  }
  Cvar_Set("r_mode", "-1");
  Cvar_Set("r_customwidth", "320");
  Cvar_Set("r_customheight", "240");
  // Tests drop on purpose, faster than a player could.
  Sys::ForgetDrops();
}

void RendererTest::TearDown() {
  if (started_) Stop(true);
  Log::Suppression().enabled = true;
}

bool RendererTest::Start() {
  started_ = GetRefAPI()->BeginRegistration(&config_, &configExt_);
  return started_;
}

void RendererTest::Stop(bool destroyWindow) {
  GetRefAPI()->Shutdown(destroyWindow);
  Hunk_Clear();
  // Keeping the window leaves started_ as it was, so TearDown still makes the final stop that
  // destroys it.
  started_ = !destroyWindow && started_;
}

bool RendererTest::OnZink() { return std::string(glConfig.rendererString).starts_with("zink "); }

}  // namespace TestSupport
