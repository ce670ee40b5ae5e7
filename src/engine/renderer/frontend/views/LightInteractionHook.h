// The real-time lights' part of a view. The light interactions live above the views (they read
// the models' surfaces): the renderer's start hands their builder in.
//
// Main thread only.
#pragma once

using LightInteractionBuilder = void (*)();
void R_SetLightInteractionBuilder(LightInteractionBuilder builder);

// Builds the current view's light interactions; nothing before a builder is set.
void R_AddViewLightInteractions();
