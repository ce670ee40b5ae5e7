// The real-time lights of the current view and the surfaces each one reaches: every light's
// volume, scissor and shadow level, and its list of interactions in the frame's ring, sorted by
// shader, world before entities. The back end draws lights and shadows from these lists.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/SceneRecords.h"

// Interaction type bits.
constexpr int kInteractionLight = 1;
constexpr int kInteractionShadow = 2;       // entities, and the world under an unrestricted light
constexpr int kInteractionWorldShadow = 4;  // the world under a restricted light
constexpr int kInteractionShadows = kInteractionShadow | kInteractionWorldShadow;
constexpr int kAllCubeSideBits = 63;

// Once per view, after its draw surfaces.
void R_AddLightInteractions();

// 1 when the surface of the current entity was added to the light's list, 0 for a missing or
// portal shader and once the frame's ring is full.
int R_AddLightInteraction(trRefLight_t& light, int32_t* surface, shader_t* shader, int cubeSideBits,
                          int type);

// Adds the surfaces of an entity of rendererGlobals.currentModel (the current entity) with the
// given bits, after the light checked its bounds. The loaders of model kinds live above the
// lights: the renderer's start hands their adders in.
using ModelInteractionAdder = void (*)(frameEntity_t& ent, trRefLight_t& light, int type,
                                       int cubeSideBits);
void R_SetModelInteractionAdder(modelType_t type, ModelInteractionAdder adder);
