/*
 * Turns opcodes into their word and precedence and words back into opcodes, both from one constant
 * table that the parser reads.
 */
#include "engine/renderer/shaders/expressions/ExpressionOps.h"

#include <iterator>

#include "engine/core/String.h"

namespace {

// Rows stand in the order of exprOpcode_t, because the opcode is the index; the assertion below
// checks the number of rows, not their order.
constexpr ExpressionOpInfo kOps[] = {
    {"bad", 0},
    {"&&", 2},
    {"||", 1},
    {">=", 4},
    {"<=", 4},
    {"==", 3},
    {"!=", 3},
    {"+", 5},
    {"-", 5},
    {"/", 6},
    {"%", 6},
    {"*", 6},
    {"neg", 7},
    {"<", 4},
    {">", 4},
    {"(", 0},
    {")", 0},
    {"[", 0},
    {"]", 0},
    {"c", 0},
    {"time", 0},
    {"parm0", 0},
    {"parm1", 0},
    {"parm2", 0},
    {"parm3", 0},
    {"parm4", 0},
    {"parm5", 0},
    {"parm6", 0},
    {"parm7", 0},
    {"parm8", 0},
    {"parm9", 0},
    {"parm10", 0},
    {"parm11", 0},
    {"global0", 0},
    {"global1", 0},
    {"global2", 0},
    {"global3", 0},
    {"global4", 0},
    {"global5", 0},
    {"global6", 0},
    {"global7", 0},
    {"fragmentShaders", 0},
    {"frameBufferObjects", 0},
    {"sound", 0},
    {"distance", 0},
    {"table", 8},
};
static_assert(std::size(kOps) == kExprOpcodes);

}  // namespace

const ExpressionOpInfo& ExpressionOp(exprOpcode_t opcode) { return kOps[int(opcode)]; }

// Walks the rows from the top, so the row number of the first match is the opcode; "TIME" finds
// "time".
std::optional<exprOpcode_t> FindExpressionWord(const char* word) {
  for (int i = 0; i < kExprOpcodes; ++i) {
    if (T_stricmp(kOps[i].word, word) == 0) return exprOpcode_t(i);
  }
  return std::nullopt;
}
