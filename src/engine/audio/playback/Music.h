// The music: one looping sound with an optional leading part, at the listener. Main thread only.
#pragma once

#include <string>

namespace Audio {

// Replaces the music at once: the leading sample plays once, then the loop sample loops (the
// leading one when there is no loop sample). Either name may be empty. Nothing while stopped.
void StartMusic(const std::string& leadingName, const std::string& loopName);
void StopMusic();

}  // namespace Audio
