// Reading one brace-enclosed stage of a shader definition into a working stage.
//
// Main thread only.
#pragma once

struct shaderStage_t;

// From just after the stage's "{" through its "}"; false (with a warning) fails the shader. A
// fifth texture modifier drops the game.
bool ParseStage(shaderStage_t& stage, const char** text);
