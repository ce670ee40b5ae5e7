/*
 * Compiles script text to postfix in three passes over a fixed-size list. ParseExpression wraps
 * the tokens in a pair of brackets and AddToken appends them as infix entries; MarkNegations then
 * tells a negation from a subtraction by the entry before it; ToPostfix last reorders the entries
 * by precedence and drops the brackets. MarkNegations has to run before ToPostfix, which treats
 * the two kinds of minus differently.
 */
#include "engine/renderer/shaders/expressions/ExpressionParser.h"

#include "engine/core/Log.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/shaders/expressions/ExpressionOps.h"
#include "engine/renderer/shaders/expressions/ExpressionTokens.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

namespace {

// A "table" word whose index names no table; evaluation then gives the default.
constexpr float kNoTable = -1.0f;

// Add does not check for room: AddToken does that beforehand and keeps one entry free for the
// closing bracket.
struct Infix {
  expressionOp_t entries[kMaxExpressionOps];
  int count = 0;

  void Add(exprOpcode_t opcode, float value = 0.0f) { entries[count++] = {opcode, value}; }
};

bool StartsNumber(const char* token) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return digit(token[0]) || (token[0] == '.' && digit(token[1]));
}

// What the previous token gave a following "table" word as its index.
struct PreviousToken {
  bool named = false;
  float index = kNoTable;
};

// Adds the token's entries; false when the list has no room left.
bool AddToken(const char* token, Infix& infix, PreviousToken& previous, const char* shaderName) {
  std::optional<exprOpcode_t> word = FindExpressionWord(token);
  bool pair = word && (*word == exprOpcode_t::LEFT_TABLE_BRACKET ||
                       *word == exprOpcode_t::RIGHT_TABLE_BRACKET);
  // The closing bracket needs the last entry.
  if (infix.count >= kMaxExpressionOps - 1 || (pair && infix.count >= kMaxExpressionOps - 2)) {
    Log::Warn("too many arithmetic expression operations in shader '%s'", shaderName);
    return false;
  }
  PreviousToken next;
  // Numbers come first, then script tables, then built-in words, so a table named "time" hides the
  // operand of that name.
  if (StartsNumber(token)) {
    float value = ParseScriptFloat(token);
    infix.Add(exprOpcode_t::CONSTANT, value);
    next = {true, value};
  } else if (const shaderTable_t* table = R_FindShaderTable(token)) {
    infix.Add(exprOpcode_t::TABLE, float(table->index));
    next = {true, float(table->index)};
  } else if (word && *word != exprOpcode_t::BAD) {
    switch (*word) {
      case exprOpcode_t::LEFT_TABLE_BRACKET:
        // The added round bracket makes ToPostfix finish the index before the lookup; the square
        // one has no branch there and is dropped.
        infix.Add(exprOpcode_t::LEFT_TABLE_BRACKET);
        infix.Add(exprOpcode_t::LEFT_BRACKET);
        break;
      case exprOpcode_t::RIGHT_TABLE_BRACKET:
        infix.Add(exprOpcode_t::RIGHT_BRACKET);
        infix.Add(exprOpcode_t::RIGHT_TABLE_BRACKET);
        break;
      case exprOpcode_t::TABLE:
        // The index word stays in the list as an operand: "1 table[0.125]" compiles to 1, 0.125
        // and a lookup in table 1.
        infix.Add(exprOpcode_t::TABLE, previous.named ? previous.index : kNoTable);
        break;
      default:
        infix.Add(*word);
        break;
    }
  } else {
    Log::Warn("unknown token '%s' for arithmetic expression in shader '%s'", token, shaderName);
    // The token is skipped and previous stays as it was: "1 + foo 2" compiles as "1 + 2".
    return true;
  }
  previous = next;
  return true;
}

// A "-" after anything but a closing bracket or an operand is a negation.
void MarkNegations(Infix& infix) {
  // Entry 0 is the wrapping bracket, so entry i - 1 exists and a leading "-" becomes a negation.
  // In "2 - -1" the first minus follows a constant and stays a subtraction, the second follows an
  // operator.
  for (int i = 1; i < infix.count; ++i) {
    if (infix.entries[i].opcode != exprOpcode_t::SUBTRACT) continue;
    exprOpcode_t before = infix.entries[i - 1].opcode;
    bool leftOperand = before == exprOpcode_t::RIGHT_BRACKET ||
                       before == exprOpcode_t::RIGHT_TABLE_BRACKET || IsExpressionOperand(before) ||
                       before == exprOpcode_t::TABLE;
    if (!leftOperand) infix.entries[i].opcode = exprOpcode_t::NEGATE;
  }
}

// Shunting-yard; false when the brackets do not match.
bool ToPostfix(const Infix& infix, shaderExpression_t& expression) {
  // Operators keep their value (a table's index) on the stack.
  expressionOp_t stack[kMaxExpressionOps];
  // Stack and output each take an infix entry at most once, so neither outgrows the infix list.
  int depth = 0;
  int& out = expression.operationCount;
  auto topIsBracket = [&] { return stack[depth - 1].opcode == exprOpcode_t::LEFT_BRACKET; };
  for (int i = 0; i < infix.count; ++i) {
    const expressionOp_t& entry = infix.entries[i];
    exprOpcode_t op = entry.opcode;
    if (IsExpressionOperand(op)) {
      expression.operations[out++] = entry;
    } else if (op == exprOpcode_t::LEFT_BRACKET) {
      stack[depth++] = entry;
    } else if (IsExpressionOperator(op)) {
      // A prefix operator binds to what follows: it pops only what binds tighter.
      bool prefix = op == exprOpcode_t::NEGATE;
      int precedence = ExpressionOp(op).precedence;
      while (depth > 0 && !topIsBracket()) {
        int top = ExpressionOp(stack[depth - 1].opcode).precedence;
        // Equal precedence pops, so "8 - 2 - 1" is (8 - 2) - 1 = 5; a prefix operator stays above
        // its equal, as in "- -1".
        if (top < precedence || (prefix && top == precedence)) break;
        expression.operations[out++] = stack[--depth];
      }
      // The wrapping bracket is gone, so a ")" too many came before, as in "1 ) + 2".
      if (depth == 0) return false;
      stack[depth++] = entry;
    } else if (op == exprOpcode_t::RIGHT_BRACKET) {
      while (depth > 0 && !topIsBracket()) expression.operations[out++] = stack[--depth];
      if (depth == 0) return false;
      --depth;
    }
  }
  return true;
}

}  // namespace

void ParseExpression(const char** text, shaderExpression_t& expression, const char* shaderName) {
  expression.operationCount = 0;
  Infix infix;
  infix.Add(exprOpcode_t::LEFT_BRACKET);
  PreviousToken previous;
  char token[kMaxTokenChars];
  while (*text != nullptr && ReadExpressionToken(*text, token)) {
    if (token[0] == ',') break;
    if (!AddToken(token, infix, previous, shaderName)) {
      COM_SkipToNextLine(text);
      return;
    }
  }
  infix.Add(exprOpcode_t::RIGHT_BRACKET);
  MarkNegations(infix);
  if (!ToPostfix(infix, expression)) {
    Log::Warn("invalid infix expression in shader '%s'", shaderName);
    // ToPostfix may have written some operations before it failed.
    expression.operationCount = 0;
  }
}
