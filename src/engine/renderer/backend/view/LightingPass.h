// What each light's lighting in the shadow-mapped light path draws with: the view's framebuffer,
// viewport and projection, the light's scissor, and the light's own matrices again where its
// shadow sides replaced them.
//
// Back-end thread only.
#pragma once

struct interaction_t;
struct trRefLight_t;

// Readies the view for lighting with light after its shadow maps were drawn; first is the light's
// first interaction in this view. The light's own first interaction is the last view's that
// reached it (a mirror or portal view's while the main view draws), so its scissor would be that
// view's.
void RB_SetupLightingPass(trRefLight_t& light, const interaction_t* first);
