#include "engine/renderer/backend/view/LightPasses.h"

// FIXME: the real-time lights, their tiles and shadow maps fill these passes; a view has no
// light interactions to draw until then.
void RB_RenderPostDepthLightTile() {}
void RB_RenderInteractions() {}
void RB_RenderInteractionsShadowMapped() {}
