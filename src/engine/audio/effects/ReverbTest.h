// The reverb test of "testReverb": while it runs the game's requests are recorded, not applied.
#pragma once

#include <string>

namespace Audio {

// "none" silences every slot; a preset goes on slot 0 at half its loudness and silences the
// others. False for a name that is neither. Nothing while the slots do not exist.
bool StartReverbTest(const std::string& name);
// Applies the presets and ratios that the game asked for last.
void StopReverbTest();

}  // namespace Audio
