// The generated header pieces every GLSL stage is compiled after: the version line and extension
// block, compatibility shims, per-stage input and output macros, and the engine's limits,
// settings and debug switches as macros and constants. Numbers are written the same in every
// locale. Built from glConfig, glConfigExt and the cvars; needs no GL context.
#pragma once

#include <string>
#include <string_view>

// One extension the GLSL texts may use: where its availability is recorded, the GLSL version from
// which it is core (-1: never), and its name without "GL_".
struct GLSLExtension {
  const bool* available;
  int coreVersion;
  const char* name;
};
struct GLSLExtensionTable {
  const GLSLExtension* rows;
  int count;
};
extern const GLSLExtensionTable kGraphicsExtensions;
extern const GLSLExtensionTable kComputeExtensions;

// The exponents of exponential variance shadow maps' moments (both signs).
constexpr float kEVSMExponent = 42.0f;

// Builds the eight pieces of the global shader manager.
void GLSL_BuildHeaders();
// Builds "GLWorldHeader" again, for the world just loaded.
void GLSL_RebuildWorldHeader();

// "#version" with the context's GLSL version and profile, then each available extension's
// "#extension" line (where the version lacks it) and its HAVE_ macro.
std::string GLSL_VersionDeclaration(const GLSLExtensionTable& table);
std::string GLSL_SurfaceCommandsDefine();

// Text helpers; floats print as "%.8e" would in the C locale.
std::string GLSL_FormatFloat(float value);
std::string GLSL_FormatDefineInt(std::string_view name, int value);
std::string GLSL_FormatDefineFloat(std::string_view name, float value);
std::string GLSL_FormatDefineVec2(std::string_view name, float x, float y);
void GLSL_AddDefineInt(std::string& text, std::string_view name, int value);
void GLSL_AddConstFloat(std::string& text, std::string_view name, float value);
void GLSL_AddConstInt(std::string& text, std::string_view name, int value);
