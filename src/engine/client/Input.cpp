/*
 * Defines the client's shared input state and gives the event and key-binding functions empty
 * bodies, so calling them changes neither that state nor a bindings file.
 */
#include "engine/client/Input.h"

std::vector<std::string> deferredBindCommands;
bool cgameJustStarted = false;
bool bindingsModified = false;

int clientMouseDeltas[2][2];
int clientMouseIndex = 0;
int clientJoystickAxes[kJoystickAxes];

void IN_ProcessEvents() {}

void IN_Restart() {}

void CL_KeyUpEvent(const Keyboard::Key&, int) {}

void CL_KeyRepeatEvent(const Keyboard::Key&) {}

void CL_KeyDownEvent(const Keyboard::Key&, const Keyboard::Key&, int) {}

void CL_SetKeyData_f() {}

namespace Keyboard {

void ReleaseAllKeys() {}

void WriteBindings(fsHandle_t) {}

}  // namespace Keyboard
