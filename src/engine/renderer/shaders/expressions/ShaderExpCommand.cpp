/*
 * Joins the command's arguments, compiles them as one expression and prints the result of
 * evaluating it once.
 */
#include "engine/renderer/shaders/expressions/ShaderExpCommand.h"

#include <string>

#include "engine/core/Command.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/expressions/ExpressionParser.h"
#include "engine/renderer/state/BackEndState.h"

void R_ShaderExp_f() {
  std::string text;
  for (int i = 1; i < Cmd_Argc(); ++i) {
    if (i > 1) text += ' ';
    text += Cmd_Argv(i);
  }
  shaderExpression_t expression{};
  const char* cursor = text.c_str();
  ParseExpression(&cursor, expression, "shaderexp");
  // Of the state an expression can read only the time is filled in; there is no entity and no
  // light.
  ExpressionOperands operands;
  operands.shaderName = "shaderexp";
  operands.time = backEnd.refdef.timeSeconds;
  Log::Print(Str::Format("%i total ops", expression.operationCount));
  // A failed evaluation prints the default, 0, too.
  Log::Print(Str::Format("%f result", EvaluateExpression(expression, 0.0f, operands)));
}
