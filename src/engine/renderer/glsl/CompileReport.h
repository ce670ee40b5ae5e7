// The report of a GLSL stage that failed to compile: the driver's info log parsed into error
// records, and the stage's whole source listed with the line numbers the compiler used, with a
// marker line and the driver's message under every line an error names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"

struct GLSL_InfoLogError {
  int line;
  // As the driver counts it, from 1; -1 when it gives none.
  int column;
  // The text the error names, empty when the driver names none.
  std::string token;
  // The whole log line.
  std::string message;
};

// The info log of a shader or program object.
std::string GLSL_GetInfoLog(GLuint object);

// The records of the lines of a log this driver family's format yields, in log order. An unknown
// family yields none, with a warning.
std::vector<GLSL_InfoLogError> GLSL_ParseInfoLog(std::string_view log, glDriverVendor_t vendor);

// The source with its line numbers; glslVersion decides how "#line N" numbers the next line (N + 1
// before GLSL 3.30, N from it).
std::string GLSL_AnnotatedListing(std::string_view source,
                                  const std::vector<GLSL_InfoLogError>& errors, int glslVersion);

// Logs the listing of the shader object's source and its raw compile log as warnings.
void GLSL_ReportCompileFailure(std::string_view programName, GLuint shader);
