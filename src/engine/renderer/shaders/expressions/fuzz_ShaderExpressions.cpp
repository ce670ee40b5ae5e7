// Compiles arbitrary expression text and evaluates it with and without an entity and a light.
// The input's first line defines a table (the text after the word "table"), the rest is the
// expression. Compiling and evaluating must never fault, and a compiled expression never holds
// more than 31 operations.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/expressions/ExpressionParser.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    FuzzSupport::SilenceLog();
    Cvar::SetValue("com_hunkMegs", "16");
    Hunk_Init();
    return true;
  }();
  (void)started;
  Hunk_Clear();
  R_ClearShaderTables();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string table = input.substr(0, newline);
  const char* cursor = table.c_str();
  GeneratePermanentShaderTable(&cursor);
  std::string text = newline == std::string::npos ? "" : input.substr(newline + 1);
  shaderExpression_t expression{};
  cursor = text.c_str();
  ParseExpression(&cursor, expression, "fuzz");
  if (expression.operationCount < 0 || expression.operationCount >= kMaxExpressionOps) std::abort();
  ExpressionOperands operands;
  operands.time = 1.5f;
  EvaluateExpression(expression, 0.0f, operands);
  operands.hasEntity = true;
  operands.entityColor[0] = 255;
  operands.entityShaderTime = -1e30f;
  EvaluateExpression(expression, 0.0f, operands);
  operands.hasLight = true;
  operands.lightColor[1] = std::numeric_limits<float>::infinity();
  EvaluateExpression(expression, 0.0f, operands);
  return 0;
}
