/*
 * Supplies the default behaviour of the application object, the frame-rate estimate and the
 * pointer through which free functions reach the object. Constructing an Application points
 * builtApp at it and routes unknown commands to it; destroying it undoes both.
 */
#include "engine/core/Application.h"

#include <cmath>

#include "engine/core/Command.h"
#include "engine/core/FrameRate.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"

namespace Application {
namespace {

// What a frame that took no measurable time adds to the estimate.
constexpr float kZeroTimeFrameFps = 0.69308275f;

Application* builtApp = nullptr;

// Reads builtApp unchecked: the constructor sets the pointer before installing this handler, and
// the destructor that clears it uninstalls the handler.
void ForwardUnhandledCommand(const Cmd::Args& args) { builtApp->OnUnhandledCommand(args); }

}  // namespace

float NextFpsEstimate(float fps, int elapsedMsec) {
  if (elapsedMsec <= 0) return fps + kZeroTimeFrameFps;
  float seconds = float(elapsedMsec) * 0.001f;
  float oldWeight = std::exp2(-seconds);
  // A one-second frame after an estimate of 60 has oldWeight 0.5 and gives 0.5 / 1 + 0.5 * 60 =
  // 30.5.
  return (1.0f - oldWeight) / seconds + oldWeight * fps;
}

Application::Application(Traits traits) : traits_(std::move(traits)) {
  builtApp = this;
  Cmd::SetUnhandledCommandHandler(ForwardUnhandledCommand);
}

Application::~Application() {
  // A later object has taken over the pointer and the handler, so they are left alone.
  if (builtApp != this) return;
  builtApp = nullptr;
  Cmd::SetUnhandledCommandHandler(nullptr);
}

void Application::LoadInitialConfig(bool) {}

void Application::Initialize() {}

void Application::Frame() {
  int now = Sys::Milliseconds();
  SetFps(NextFpsEstimate(GetFps(), now - lastFrameTime_));
  lastFrameTime_ = now;
}

void Application::OnDrop(bool, const std::string&) {}

void Application::Shutdown(bool, const std::string&) {}

void Application::OnUnhandledCommand(const Cmd::Args& args) {
  Log::Notice("Unknown command '%s'", args.Argv(0));
}

Application* BuiltApp() { return builtApp; }

bool IsClient() {
  if (builtApp == nullptr) return false;
  const Traits& traits = builtApp->GetTraits();
  return traits.isClient || traits.isTTYClient;
}

}  // namespace Application
