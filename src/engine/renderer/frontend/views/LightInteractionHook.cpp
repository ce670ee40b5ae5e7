/*
 * Keeps a single builder callback, null until set; a later set replaces it, and null disables it.
 */
#include "engine/renderer/frontend/views/LightInteractionHook.h"

namespace {

LightInteractionBuilder lightInteractionBuilder;

}  // namespace

void R_SetLightInteractionBuilder(LightInteractionBuilder builder) {
  lightInteractionBuilder = builder;
}

void R_AddViewLightInteractions() {
  if (lightInteractionBuilder != nullptr) lightInteractionBuilder();
}
