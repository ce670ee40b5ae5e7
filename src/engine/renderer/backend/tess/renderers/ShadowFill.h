// Shadow maps: casters drawn with the shadow-fill program, the depth (or its moments) of each
// fragment as seen from the light.
//
// Back-end thread only.
#pragma once

struct shaderStage_t;

// Draws the batch for one stage into the bound shadow map; only the shadow-fill iterator calls it.
void Render_shadowFill(shaderStage_t* stage);
