// The scene's render entities as draw surfaces of the current view.
//
// Main thread only.
#pragma once

#include "engine/renderer/models/Models.h"

struct frameEntity_t;

// Adds the surfaces of an entity of rendererGlobals.currentModel, its orientation set up. The
// loaders of model kinds live above the views: the renderer's start hands their adders in.
using ModelSurfaceAdder = void (*)(frameEntity_t* ent);
void R_SetModelSurfaceAdder(modelType_t type, ModelSurfaceAdder adder);

// Each entity of the scene, with its orientation, culling, lighting and shaders; drops on an
// entity or model type it does not know.
void R_AddEntitySurfaces();
