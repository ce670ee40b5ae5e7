// Reading a shader definition's block into the working records.
//
// FIXME: for now a block reads its stages with "map" and the shader's "sort"; every other
// keyword skips the rest of its line until the shader keywords are built.
#pragma once

// Reads from the opening "{" through its closing "}"; false (with a warning) when the block is
// broken, and the shader is then a default one.
bool ParseShaderBlock(const char** text);
