// The scene's render entities as draw surfaces of the current view.
//
// Main thread only.
#pragma once

// Each entity of the scene, with its orientation, culling, lighting and shaders; drops on an
// entity or model type it does not know.
void R_AddEntitySurfaces();
