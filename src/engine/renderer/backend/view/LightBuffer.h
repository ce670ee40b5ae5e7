// The tiled renderer's light buffer, written once a scene before its views: every light of the
// scene that is not inverse, in the scene's order.
//
// Back-end thread only.
#pragma once

class RenderCommand;
class SetupLightsCommand;
struct shaderLight_t;
struct trRefLight_t;

// Writes the records of the lights that are not inverse into out, packed; returns how many.
int RB_PackShaderLights(const trRefLight_t* lights, int count, shaderLight_t* out);

const RenderCommand* RB_SetupLights(const SetupLightsCommand& command);
