#include "engine/renderer/backend/view/ShadowMaps.h"

// FIXME: the shadow maps of each light side are drawn here; until then the lights of the
// shadow-mapped path are lit against shadow maps nothing drew into.
void RB_RenderShadowMapSides(trRefLight_t&, interaction_t*) {}
