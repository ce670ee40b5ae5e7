// Creating the catalogue's programs that the GL and the settings call for, each with its texts
// loaded and waiting in the build queue.
#pragma once

// Decides the feature switches, builds the header pieces and creates the programs in their
// order; with "r_lazyShaders" 0 builds every permutation at once. A program whose texts fail to
// load throws ShaderException after the programs before it: it is freed, and its pointer null.
void GLSL_CreateShaders();
