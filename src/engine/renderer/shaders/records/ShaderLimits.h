// The capacities of the shader system: every fixed array of the shader records, the registry and
// its script index is sized by one of these.
#pragma once

// Finished shaders, hence the largest handle + 1.
constexpr int kMaxShaders = 4096;
// Stage records of a shader; a script fills at most one fewer, keeping one free for completion.
constexpr int kMaxShaderStages = 16;
constexpr int kMaxScriptStages = kMaxShaderStages - 1;
constexpr int kMaxShaderDeforms = 3;
constexpr int kMaxTexMods = 4;
// Images of one bundle (an animMap list).
constexpr int kMaxImageAnimations = 32;
// Bundles of a stage: colour or diffuse, normal, height, specular or physical, glow.
constexpr int kMaxTextureBundles = 5;
// Alternative-shader slots; slot 0 keeps the registration flags instead of a name.
constexpr int kMaxAlternativeShaders = 64;
// Operations of one expression, and the entries of its infix form.
constexpr int kMaxExpressionOps = 32;
// A shader name with its terminating NUL.
constexpr int kMaxShaderName = 64;
// Name hash of the finished shaders and of the tables, and the script index.
constexpr int kShaderHashSize = 1024;
constexpr int kScriptIndexHashSize = 2048;
// Script tables, and the values of one table.
constexpr int kMaxShaderTables = 1024;
constexpr int kMaxTableValues = 1024;
// The state names of "when" (RE_SetWhenTokens), NULs included.
constexpr int kWhenTokensSize = 1024;
