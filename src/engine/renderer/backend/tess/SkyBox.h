// The cube the sky iterator draws a sky on: 200 units wide about the viewer, positions only.
//
// Main thread, while a world loads; the back end reads rendererGlobals.skybox.
#pragma once

// Makes "skybox_VBO", "skybox_IBO" and the world-entity draw surface of them in the hunk, when a
// sky shader was parsed; without one it leaves rendererGlobals.skybox as it is.
void R_BuildSkyBox();
