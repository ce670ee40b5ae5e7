// Reading a shader definition's block into the working records: general keywords, stages, the
// older standalone stages, implicit images and alternative shaders.
//
// Main thread only.
#pragma once

// Reads from the opening "{" through its closing "}"; false (with a warning) when the block is
// broken, and the shader is then a default one.
bool ParseShaderBlock(const char** text);
