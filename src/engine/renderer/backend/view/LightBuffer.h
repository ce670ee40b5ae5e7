// The tiled renderer's light buffer, written once a scene before its views: every light of the
// scene that is not inverse, in the scene's order.
//
// Back-end thread only.
#pragma once

class RenderCommand;
class SetupLightsCommand;

// Sets the back end's count of tiled lights to the records written; the scene's light tiles
// wait for its first depth pre-pass.
const RenderCommand* RB_SetupLights(const SetupLightsCommand& command);
