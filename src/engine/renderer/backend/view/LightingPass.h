// What each light's lighting in the shadow-mapped light path draws with: the view's framebuffer,
// viewport and projection, the light's scissor, and the light's own matrices again where its
// shadow sides replaced them.
//
// Back-end thread only.
#pragma once

struct trRefLight_t;

// Readies the view for lighting with light after its shadow maps were drawn.
void RB_SetupLightingPass(trRefLight_t& light);
