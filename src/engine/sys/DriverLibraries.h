// Leak-checked builds keep the libraries the GL context brought in loaded until exit: a driver
// unloaded at shutdown leaves what it keeps for its whole life unreachable and unnamed, and the
// leak check would report it as the engine's.
#pragma once

// Pins every shared library loaded so far; does nothing in other builds.
void GLimp_PinDriverLibraries();
