// The audio system's console commands, except "printALInfo" (beside the device, in Audio.cpp) and
// "testReverb" (beside the reverb slots).
#include <algorithm>

#include "engine/audio/playback/CaptureTest.h"
#include "engine/audio/playback/Loops.h"
#include "engine/audio/playback/Music.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/samples/SampleRegistry.h"
#include "engine/core/Command.h"
#include "engine/filesystem/FileCompletion.h"

namespace Audio {
namespace {

Cmd::CompletionResult CompletePackagedFile(const std::string& prefix) {
  // Both playSound and playMusic complete their file names through this one call.
  return FS::PakPath::CompleteFilename(prefix, "", "");
}

class ListSamplesCmd : public Cmd::StaticCmd {
 public:
  ListSamplesCmd()
      : StaticCmd("listAudioSamples", Cmd::AUDIO, "Lists all the loaded sound samples") {}
  void Run(const Cmd::Args&) const override {
    std::vector<std::string> names = GetRegisteredSampleNames();
    // Sorting works on this local list, so the order of the registry's own data does not change.
    std::ranges::sort(names);
    for (const std::string& name : names) Print("%s", name);
    // The cast is needed because %i stands for an int, while size() is a wider unsigned type.
    Print("%i samples", int(names.size()));
  }
};
const ListSamplesCmd listSamplesCmd;

class StopSoundsCmd : public Cmd::StaticCmd {
 public:
  StopSoundsCmd() : StaticCmd("stopSounds", Cmd::AUDIO, "Stops the music and the looping sounds") {}
  void Run(const Cmd::Args&) const override {
    // The command object lives as long as the program, so it can run while no sources exist; it
    // then does nothing.
    if (!AreSourcesInitialized()) return;
    ClearAllLoopingSounds();
    StopMusic();
  }
};
const StopSoundsCmd stopSoundsCmd;

class StartCaptureTestCmd : public Cmd::StaticCmd {
 public:
  StartCaptureTestCmd()
      : StaticCmd("startSoundCaptureTest", Cmd::AUDIO, "Starts testing the sound capture") {}
  void Run(const Cmd::Args&) const override { StartCaptureTest(); }
};
const StartCaptureTestCmd startCaptureTestCmd;

class StopCaptureTestCmd : public Cmd::StaticCmd {
 public:
  StopCaptureTestCmd()
      : StaticCmd("stopSoundCaptureTest", Cmd::AUDIO, "Stops the testing of the sound capture") {}
  void Run(const Cmd::Args&) const override {
    // A stop without a running test is ignored, so the command can be repeated.
    if (IsCaptureTestRunning()) StopCaptureTest();
  }
};
const StopCaptureTestCmd stopCaptureTestCmd;

class PlaySoundCmd : public Cmd::StaticCmd {
 public:
  PlaySoundCmd() : StaticCmd("playSound", Cmd::AUDIO, "Plays the given sound effects") {}
  void Run(const Cmd::Args& args) const override {
    // Argc counts the command's own name: "playSound a b" gives 3, and the files are arguments 1
    // and 2.
    if (args.Argc() < 2) {
      PrintUsage(args, "<file> [<file>\xe2\x80\xa6]", "play sound files");
      return;
    }
    // Nothing waits between the files, so several names start together rather than one after
    // another. A name that fails to load still yields a handle, that of "sound/null", and the loop
    // goes on.
    for (int arg = 1; arg < args.Argc(); ++arg) StartLocalSound(RegisterSFX(args.Argv(arg)));
  }
  Cmd::CompletionResult Complete(int, const Cmd::Args&, const std::string& prefix) const override {
    // The argument number is ignored because every argument of this command is a file.
    return CompletePackagedFile(prefix);
  }
};
const PlaySoundCmd playSoundCmd;

class PlayMusicCmd : public Cmd::StaticCmd {
 public:
  PlayMusicCmd() : StaticCmd("playMusic", Cmd::AUDIO, "Plays a music") {}
  void Run(const Cmd::Args& args) const override {
    // Exactly one file is accepted: "playMusic a b" has a count of 3 and prints the usage instead
    // of playing the first.
    if (args.Argc() != 2) {
      PrintUsage(args, "<file>", "play a music file");
      return;
    }
    // The file goes in as the leading one, which StartMusic plays once.
    StartMusic(args.Argv(1), "");
  }
  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    // Only the first argument gets suggestions, since Run refuses a second.
    return argNum == 1 ? CompletePackagedFile(prefix) : Cmd::CompletionResult{};
  }
};
const PlayMusicCmd playMusicCmd;

class StopMusicCmd : public Cmd::StaticCmd {
 public:
  StopMusicCmd() : StaticCmd("stopMusic", Cmd::AUDIO, "Stops the currently playing music") {}
  void Run(const Cmd::Args&) const override {
    // Same guard as in stopSounds: without sources there is no music to stop.
    if (AreSourcesInitialized()) StopMusic();
  }
};
const StopMusicCmd stopMusicCmd;

}  // namespace
}  // namespace Audio
