// What the client and the engine's shutdown call of the audio system.
//
// FIXME: the audio system is not built yet; these have their real signatures and do nothing.
#pragma once

namespace Audio {

// Stops and releases everything of the audio system.
void Shutdown();
// The per-frame update, run by the client frame after the screen update.
void Update();

}  // namespace Audio
