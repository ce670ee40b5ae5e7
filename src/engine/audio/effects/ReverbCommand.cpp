// "testReverb": auditions a reverb preset over the game's own reverb.
#include <algorithm>

#include "engine/audio/effects/Reverb.h"
#include "engine/audio/effects/ReverbTest.h"
#include "engine/core/Command.h"
#include "engine/core/Completion.h"

namespace Audio {
namespace {

// Holds no state of its own: the test lives in the reverb slots, and StartReverbTest's result
// alone decides whether a message is printed.
class TestReverbCmd : public Cmd::StaticCmd {
 public:
  TestReverbCmd() : StaticCmd("testReverb", Cmd::AUDIO, "Tests a reverb preset.") {}

  void Run(const Cmd::Args& args) const override {
    // Argc counts the command's own name, so 2 means exactly one argument.
    if (args.Argc() != 2) {
      PrintUsage(args, "stop", "stop the test");
      PrintUsage(args, "[preset name]", "tests the reverb preset.");
      return;
    }
    const std::string& name = args.Argv(1);
    // Checked before any lookup, so "stop" is never taken for a preset name.
    if (name == "stop") {
      StopReverbTest();
    } else if (!StartReverbTest(name)) {
      Print("Reverb preset '%s' doesn't exist.", name);
    }
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    Cmd::CompletionResult result;
    if (argNum != 1) return result;
    for (const std::string& name : GetReverbPresetNames()) {
      // Case-sensitive like GetReverbPreset, so "Ca" does not offer "cave".
      if (name.starts_with(prefix)) result.emplace_back(name, "");
    }
    // The names come in the header's order; sorting happens before the two fixed words are added,
    // so it covers the presets only.
    std::ranges::sort(result);
    static const Cmd::CompletionOption kWords[] = {{"stop", "stops the test"},
                                                   {"none", "no effect at all"}};
    Cmd::AddToCompletion(result, prefix, kWords);
    return result;
  }
};
const TestReverbCmd testReverbCmd;

}  // namespace
}  // namespace Audio
