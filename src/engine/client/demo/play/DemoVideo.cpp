// "demo_video" and "demo_video_stop": an AVI capture of the demo being played.
#include "engine/client/avi/AviCapture.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/HomePath.h"

namespace {

// Numbers run from 0 to 9999, which is as many as the four digits of the name can show.
constexpr int kMaxVideoNumbers = 10000;

// The first "videos/<demo>-NNNN.avi" not in the home path; empty when all are taken.
std::string FreeVideoName() {
  // Takes the lowest free number, so a gap left by a removed video is filled before higher numbers
  // are used.
  for (int i = 0; i < kMaxVideoNumbers; ++i) {
    const std::string name = Str::Format("videos/%s-%04d.avi", clc.demoName, i);
    if (!FS::HomePath::FileExists(name)) return name;
  }
  return "";
}

class DemoVideoCmd : public Cmd::StaticCmd {
 public:
  DemoVideoCmd()
      : StaticCmd("demo_video", Cmd::SYSTEM, "Begins recording a video from the current demo") {}

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() > 2) {
      PrintUsage(args, "[filename]", "Begins recording a video from the current demo");
      return;
    }
    if (!clc.demoplaying) {
      Log::Notice("The demo_video command can only be used when playing back demos");
      return;
    }
    // A name given by the user goes through without a search for a free one. Only the automatic
    // branch can come back empty, which is what the check below catches.
    const std::string name =
        args.Argc() == 2 ? Str::Format("videos/%s.avi", args.Argv(1)) : FreeVideoName();
    if (name.empty()) {
      Log::Warn("no free file names to create video");
      return;
    }
    Log::Notice("Writing demo video to %s", name);
    CL_OpenAVIForWriting(name);
  }
};
DemoVideoCmd demoVideoCmd;

class DemoVideoStopCmd : public Cmd::StaticCmd {
 public:
  DemoVideoStopCmd() : StaticCmd("demo_video_stop", Cmd::SYSTEM, "Stops recording a video") {}

  // Ignores its arguments and does not ask whether a demo is playing, so a capture can still be
  // closed after playback has ended.
  void Run(const Cmd::Args&) const override { CL_CloseAVI(); }
};
DemoVideoStopCmd demoVideoStopCmd;

}  // namespace
