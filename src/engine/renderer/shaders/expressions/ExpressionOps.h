// The words of shader expressions: one row per opcode with its word and its precedence.
#pragma once

#include <optional>

#include "engine/renderer/shaders/records/ShaderRecords.h"

struct ExpressionOpInfo {
  const char* word;  // compared case-insensitively
  int precedence;    // of an operator; 0 for the rest
};

const ExpressionOpInfo& ExpressionOp(exprOpcode_t opcode);

// The opcode of a word of the table ("bad" included), or none.
std::optional<exprOpcode_t> FindExpressionWord(const char* word);

// An operand goes to the postfix output as it stands (a table lookup is an operator).
constexpr bool IsExpressionOperand(exprOpcode_t op) {
  return op >= exprOpcode_t::CONSTANT && op < exprOpcode_t::TABLE;
}
constexpr bool IsExpressionOperator(exprOpcode_t op) {
  return (op >= exprOpcode_t::LOGICAL_AND && op <= exprOpcode_t::GREATER) ||
         op == exprOpcode_t::TABLE;
}
