// The window calls of the frame end as the test sees them: buffer swaps are counted, and a
// fullscreen switch can be refused as SDL refuses one where no display mode fits. Every other call
// reaches SDL: the program's own definitions of these SDL functions take the engine's calls and
// pass them on.
//
// A program that links WindowCallHooks.cpp has them in every test.
#pragma once

namespace TestSupport {

int WindowSwaps();
// While set, fullscreen switches fail with an SDL error.
void RefuseFullscreen(bool refuse);

}  // namespace TestSupport
