#include "engine/renderer/shaders/expressions/ExpressionOps.h"

#include <iterator>

#include "engine/core/String.h"

namespace {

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

constexpr exprOpcode_t kOpcodes[] = {
    exprOpcode_t::BAD,
    exprOpcode_t::LOGICAL_AND,
    exprOpcode_t::LOGICAL_OR,
    exprOpcode_t::GREATER_EQUAL,
    exprOpcode_t::LESS_EQUAL,
    exprOpcode_t::EQUAL,
    exprOpcode_t::NOT_EQUAL,
    exprOpcode_t::ADD,
    exprOpcode_t::SUBTRACT,
    exprOpcode_t::DIVIDE,
    exprOpcode_t::MODULO,
    exprOpcode_t::MULTIPLY,
    exprOpcode_t::NEGATE,
    exprOpcode_t::LESS,
    exprOpcode_t::GREATER,
    exprOpcode_t::LEFT_BRACKET,
    exprOpcode_t::RIGHT_BRACKET,
    exprOpcode_t::LEFT_TABLE_BRACKET,
    exprOpcode_t::RIGHT_TABLE_BRACKET,
    exprOpcode_t::CONSTANT,
    exprOpcode_t::TIME,
    exprOpcode_t::PARM0,
    exprOpcode_t::PARM1,
    exprOpcode_t::PARM2,
    exprOpcode_t::PARM3,
    exprOpcode_t::PARM4,
    exprOpcode_t::PARM5,
    exprOpcode_t::PARM6,
    exprOpcode_t::PARM7,
    exprOpcode_t::PARM8,
    exprOpcode_t::PARM9,
    exprOpcode_t::PARM10,
    exprOpcode_t::PARM11,
    exprOpcode_t::GLOBAL0,
    exprOpcode_t::GLOBAL1,
    exprOpcode_t::GLOBAL2,
    exprOpcode_t::GLOBAL3,
    exprOpcode_t::GLOBAL4,
    exprOpcode_t::GLOBAL5,
    exprOpcode_t::GLOBAL6,
    exprOpcode_t::GLOBAL7,
    exprOpcode_t::FRAGMENT_SHADERS,
    exprOpcode_t::FRAME_BUFFER_OBJECTS,
    exprOpcode_t::SOUND,
    exprOpcode_t::DISTANCE,
    exprOpcode_t::TABLE,
};
static_assert(std::size(kOpcodes) == kExprOpcodes);

constexpr bool OpcodesInOrder() {
  for (int i = 0; i < kExprOpcodes; ++i) {
    if (int(kOpcodes[i]) != i) return false;
  }
  return true;
}
static_assert(OpcodesInOrder());

}  // namespace

const ExpressionOpInfo& ExpressionOp(exprOpcode_t opcode) { return kOps[int(opcode)]; }

const exprOpcode_t* FindExpressionWord(const char* word) {
  for (int i = 0; i < kExprOpcodes; ++i) {
    if (T_stricmp(kOps[i].word, word) == 0) return &kOpcodes[i];
  }
  return nullptr;
}
