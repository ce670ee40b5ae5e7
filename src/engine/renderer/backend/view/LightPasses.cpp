#include "engine/renderer/backend/view/LightPasses.h"

// FIXME: the light interactions and shadow maps fill these passes; a view has no light
// interactions to draw until then.
void RB_RenderInteractions() {}
void RB_RenderInteractionsShadowMapped() {}
