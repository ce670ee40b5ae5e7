/*
 * Passes the program's arguments to RunGLTests and returns its result as exit status.
 */
#include "engine/renderer/tests/XvfbDisplay.h"

int main(int argc, char** argv) { return TestSupport::RunGLTests(argc, argv); }
