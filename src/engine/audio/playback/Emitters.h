// Where sounds are heard from: the local emitter at the listener, entity and position emitters.
#pragma once

namespace Audio {

// Creates the reverb slots with the "generic" preset, sets the distance model and the speed of
// sound. Needs a current context.
void InitEmitters();
// Releases the emitters and deletes the reverb slots.
void ShutdownEmitters();
// FIXME: emitters do not exist yet; this runs their per-frame update once they do.
void UpdateEmitters();

}  // namespace Audio
