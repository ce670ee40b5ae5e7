/*
 * Holds the last reported frame rate and offers it to callers and to the "showfps" command, which
 * reads it through GetFps.
 */
#include "engine/core/FrameRate.h"

#include "engine/core/Command.h"

namespace Application {
namespace {

float measuredFps = 0.0f;

class ShowFpsCmd : public Cmd::StaticCmd {
 public:
  ShowFpsCmd() : StaticCmd("showfps", "prints engine frame rate") {}

  void Run(const Cmd::Args&) const override { Print("FPS: %.1f", GetFps()); }
};

// Constructed during static initialisation, passing its name to StaticCmd.
const ShowFpsCmd showFpsCmd;

}  // namespace

float GetFps() { return measuredFps; }

void SetFps(float fps) { measuredFps = fps; }

}  // namespace Application
