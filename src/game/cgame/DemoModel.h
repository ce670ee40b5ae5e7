// The demo map's animated model: a post with a pennant in room A, in sight of the player start,
// whose pennant swings between the model's two frames, one way each second.
#pragma once

#include <cstdint>

namespace DemoModel {

// Registers the model and its skin on the demo map; other levels have none.
void LevelInit(bool demoMap);
// Adds the model at its place with the frames of the server time to the scene being built.
void AddToScene(int32_t serverTime);

}  // namespace DemoModel
