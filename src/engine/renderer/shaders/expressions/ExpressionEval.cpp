/*
 * Evaluates a shader expression stored in postfix order, using a small stack of floats.
 * EvaluateExpression pushes operands, whose values ExpressionOperandValue draws from the current
 * light, entity and time, and lets operators replace the topmost values with their result. An
 * expression that cannot be evaluated yields the caller's default value; a missing operand is also
 * logged with the shader's name.
 */
#include "engine/renderer/shaders/expressions/ExpressionEval.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/renderer/shaders/expressions/ExpressionOps.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"

namespace {

// Truth values are plain numbers, so a comparison can feed arithmetic: (3 > 2) * 5 gives 5.
float Truth(bool value) { return value ? 1.0f : 0.0f; }

// The remainder of the integer parts, taken as doubles: a float's integer part may lie far beyond
// the int range. A zero divisor gives the left operand, as "/" does.
float Remainder(float left, float right) {
  // Truncating first means a divisor such as 0.5 counts as zero and returns the left operand
  // unchanged. Otherwise 7.9 and 3.2 give 7 mod 3 = 1, and the result takes the sign of the left
  // operand: -7 and 3 give -1.
  double divisor = std::trunc(double(right));
  if (divisor == 0.0) return left;
  return float(std::fmod(std::trunc(double(left)), divisor));
}

float Binary(exprOpcode_t op, float left, float right) {
  switch (op) {
    case exprOpcode_t::LOGICAL_AND:
      return Truth(left != 0.0f && right != 0.0f);
    case exprOpcode_t::LOGICAL_OR:
      return Truth(left != 0.0f || right != 0.0f);
    case exprOpcode_t::GREATER_EQUAL:
      return Truth(left >= right);
    case exprOpcode_t::LESS_EQUAL:
      return Truth(left <= right);
    case exprOpcode_t::EQUAL:
      return Truth(left == right);
    case exprOpcode_t::NOT_EQUAL:
      return Truth(left != right);
    case exprOpcode_t::LESS:
      return Truth(left < right);
    case exprOpcode_t::GREATER:
      return Truth(left > right);
    case exprOpcode_t::ADD:
      return left + right;
    case exprOpcode_t::SUBTRACT:
      return left - right;
    case exprOpcode_t::MULTIPLY:
      return left * right;
    case exprOpcode_t::DIVIDE:
      // Avoids infinities and NaN from a zero divisor: 6 / 0 gives 6.
      return right == 0.0f ? left : left / right;
    case exprOpcode_t::MODULO:
      return Remainder(left, right);
    default:
      return 0.0f;
  }
}

// The table an operation's value names; null for none.
const shaderTable_t* TableOf(float index) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives null and
  // never reaches the int conversion. A fraction is cut off: 1.5 selects table 1.
  if (!(index >= 0.0f && index < float(R_ShaderTableCount()))) return nullptr;
  return R_ShaderTableAt(int(index));
}

}  // namespace

float ExpressionOperandValue(exprOpcode_t opcode, float value, const ExpressionOperands& operands) {
  switch (opcode) {
    case exprOpcode_t::CONSTANT:
      return value;
    case exprOpcode_t::TIME:
      return operands.time;
    case exprOpcode_t::PARM0:
    case exprOpcode_t::PARM1:
    case exprOpcode_t::PARM2: {
      // Relies on PARM0 to PARM2 being consecutive, giving channels 0 to 2. A light takes
      // precedence over an entity; its color is used as it is, while an entity's 51 becomes 0.2.
      int channel = int(opcode) - int(exprOpcode_t::PARM0);
      if (operands.hasLight) return operands.lightColor[channel];
      if (operands.hasEntity) return float(operands.entityColor[channel]) / 255.0f;
      return 1.0f;
    }
    case exprOpcode_t::PARM3:
      // With a light present the result is 1, even if there is also an entity with its own fourth
      // channel.
      if (operands.hasLight) return 1.0f;
      if (operands.hasEntity) return float(operands.entityColor[3]) / 255.0f;
      return 1.0f;
    case exprOpcode_t::PARM4:
      return operands.hasEntity ? -operands.entityShaderTime : 0.0f;
    case exprOpcode_t::SOUND:
      return 0.5f;
    default:
      // Depends on the enum's order: opcodes after PARM4 up to FRAME_BUFFER_OBJECTS that have no
      // case above read as 1, the rest as 0.
      if (opcode > exprOpcode_t::PARM4 && opcode <= exprOpcode_t::FRAME_BUFFER_OBJECTS) return 1.0f;
      return 0.0f;
  }
}

float EvaluateExpression(const shaderExpression_t& expression, float defaultValue,
                         const ExpressionOperands& operands) {
  int count = expression.operationCount;
  if (count <= 0) return defaultValue;
  // An operation pushes at most one value, so limiting the count also keeps the stack within its
  // array.
  if (count > kMaxExpressionOps) count = kMaxExpressionOps;
  float stack[kMaxExpressionOps];
  int depth = 0;
  for (int i = 0; i < count; ++i) {
    const expressionOp_t& operation = expression.operations[i];
    exprOpcode_t op = operation.opcode;
    if (op <= exprOpcode_t::BAD || op > exprOpcode_t::TABLE) return defaultValue;
    if (IsExpressionOperand(op)) {
      stack[depth++] = ExpressionOperandValue(op, operation.value, operands);
    } else if (op == exprOpcode_t::NEGATE) {
      if (depth < 1) {
        Log::Warn("shader %s has numOps < 1 for unary - operator", operands.shaderName);
        return defaultValue;
      }
      stack[depth - 1] = -stack[depth - 1];
    } else if (op == exprOpcode_t::TABLE) {
      if (depth < 1) {
        Log::Warn("shader %s has numOps < 1 for table operator", operands.shaderName);
        return defaultValue;
      }
      const shaderTable_t* table = TableOf(operation.value);
      if (table == nullptr) return defaultValue;
      stack[depth - 1] = R_LookupShaderTable(*table, stack[depth - 1]);
    } else {
      if (depth < 2) {
        Log::Warn("shader %s has numOps < 2 for binary operator %s", operands.shaderName,
                  ExpressionOp(op).word);
        return defaultValue;
      }
      // The deeper value is the left operand: 5, 3, SUBTRACT leaves 2 in the lower slot and drops
      // the upper one.
      stack[depth - 2] = Binary(op, stack[depth - 2], stack[depth - 1]);
      --depth;
    }
  }
  // The stack cannot be empty here: the first operation must have pushed an operand, and no
  // operator takes the depth below one.
  return stack[0];
}
