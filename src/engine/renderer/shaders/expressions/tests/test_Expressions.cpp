/*
 * Compiles expression texts and checks the number of operations, the value and the logged
 * warnings. The fixture defines three small tables before each test, and Compile runs the parser
 * on a text of its own. One test walks a list of cases; the others cover the length limit,
 * operation lists built by hand, and memory allocation during evaluation. The operand builders
 * stack: WithLight extends WithEntity, which extends NoEntity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/tests/AllocationCounter.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/expressions/ExpressionParser.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/tests/ShaderTestSupport.h"

namespace {

// No case expects 42 as a computed value, so getting it means that evaluation fell back to the
// default.
constexpr float kDefault = 42.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The tables of the edge list: four values {0, 1, 0, -1} as they are, snapped and clamped.
constexpr const char* kTables =
    "wave { 0, 1, 0, -1 }\n"
    "snapWave { snap { 0, 1, 0, -1 } }\n"
    "clampWave { clamp { 0 1 0 -1 } }\n";

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::StartShaderHunk();
    // Drops tables of an earlier test, so that indices start at 0 again: wave 0, snapWave 1,
    // clampWave 2.
    R_ClearShaderTables();
    const char* cursor = kTables;
    // One cursor runs through all three definitions, so each call must stop right after its own
    // closing brace.
    for (int i = 0; i < 3; ++i) GeneratePermanentShaderTable(&cursor);
    ASSERT_EQ(R_ShaderTableCount(), 3);
  }
  void TearDown() override { R_ClearShaderTables(); }

  shaderExpression_t Compile(const std::string& text) {
    shaderExpression_t expression{};
    const char* cursor = text.c_str();
    ParseExpression(&cursor, expression, "test/shader");
    return expression;
  }

  TestSupport::CaptureTarget capture_;
};

ExpressionOperands NoEntity(float time = 2.5f) {
  ExpressionOperands operands;
  operands.shaderName = "test/shader";
  operands.time = time;
  return operands;
}

// Over 255 the colour bytes give 0.2, 0.4, 0.8 and about 0.502, which the cases expect from the
// parm words; parm4 is expected as the time negated, -2.
ExpressionOperands WithEntity() {
  ExpressionOperands operands = NoEntity();
  operands.hasEntity = true;
  operands.entityColor[0] = 51;
  operands.entityColor[1] = 102;
  operands.entityColor[2] = 204;
  operands.entityColor[3] = 128;
  operands.entityShaderTime = 2.0f;
  return operands;
}

// The light's values differ from the entity's, so the cases can tell which one is read: parm1 is
// expected as 0.5, not 0.4, while parm4 keeps the entity's -2.
ExpressionOperands WithLight() {
  ExpressionOperands operands = WithEntity();
  operands.hasLight = true;
  operands.lightColor[0] = 0.25f;
  operands.lightColor[1] = 0.5f;
  operands.lightColor[2] = 0.75f;
  return operands;
}

struct Case {
  const char* text;
  float value;   // NaN: the result is NaN
  int ops = -1;  // -1: not checked
  const char* warning = "";
  // A function pointer carries no default argument, so the loop passes the time itself; builders
  // without a parameter are wrapped in lambdas.
  ExpressionOperands (*operands)(float) = NoEntity;
};

// A long expression: "- 1 + 1 + ... + 1" of the given number of tokens (even counts end in "+").
std::string Tokens(int count) {
  // Tokens(4) is "- 1 + 1"; Tokens(30) has one minus, fifteen ones and fourteen pluses.
  std::string text = "-";
  for (int i = 1; i < count; ++i) text += i % 2 == 1 ? " 1" : " +";
  return text;
}

// Some expected results by hand: "1 || 0 && 0" is 1 because && binds tighter; "-7 % 3" negates
// first and gives -1; "7.9 % 2.5" is 1, as 7 % 2, where a float remainder would be 0.4.
// "wave[1.1]" scales to 4.4 and blends 0 toward 1 by 0.4. A "1 +" cut off by a newline has two
// operations and gives the default.
TEST_F(ExpressionTest, CompilesAndEvaluatesTheEdgeCases) {
  const Case cases[] = {
      {"1 + 2 * 3", 7.0f, 5},
      {"(1 + 2) * 3", 9.0f, 5},
      {"8 - 2 - 1", 5.0f},
      {"8 / 2 / 2", 2.0f},
      {"-time", -2.5f, 2},
      {"2 - -1", 3.0f, 4},
      {"- -1", 1.0f, 3},
      {"-(1 + 2) * 2", -6.0f},
      {"8 / 0", 8.0f},
      {"7 % 3", 1.0f},
      {"-7 % 3", -1.0f},
      {"7.9 % 2.5", 1.0f},
      {"5 % 0.5", 5.0f},
      {"1e30 % 7", float(std::fmod(double(1e30f), 7.0))},
      {"1e39 % 3", kNaN},
      {"1e39 / 0", std::numeric_limits<float>::infinity()},
      {"1e38 * 1e38", std::numeric_limits<float>::infinity()},
      {"1 && 0", 0.0f},
      {"1 || 0", 1.0f},
      {"1 || 0 && 0", 1.0f},
      {"2 >= 2", 1.0f},
      {"1 <= 0", 0.0f},
      {"3 == 3", 1.0f},
      {"3 != 3", 0.0f},
      {"1 < 2", 1.0f},
      {"1 > 2", 0.0f},
      {"1 + 2 > 2", 1.0f},
      {"TIME * 2", 5.0f},
      {"c", 0.0f, 1},
      {"1 + /* a comment */ 2 // the rest", 3.0f, 3},
      {"1 + 2, 5", 3.0f, 3},
      {"", kDefault, 0},
      {"1 + foo 2", 3.0f, 3,
       "unknown token 'foo' for arithmetic expression in shader 'test/shader'"},
      {"\"quoted\"", kDefault, 0, "unknown token '\"quoted\"'"},
      {"bad", kDefault, 0, "unknown token 'bad'"},
      {"time )", kDefault, 0, "invalid infix expression in shader 'test/shader'"},
      {"1 +", kDefault, 2, "shader test/shader has numOps < 2 for binary operator +"},
      {"1 +\n2", kDefault, 2, "numOps < 2 for binary operator +"},
      {"wave[0.125]", 0.5f, 2},
      {"snapWave[0.125]", 0.0f},
      {"wave[1.1]", 0.4f},
      {"clampWave[1.1]", -1.0f},
      {"clampWave[-5]", 0.0f},
      {"wave[time * 0.05]", 0.5f},
      {"wave[0.125] - 1", -0.5f, 4},
      {"-wave[0.125]", -0.5f},
      {"WAVE[0.375]", 0.5f},
      {"wave[-0.25]", -1.0f},
      {"wave[1e30]", 0.0f},
      {"wave[-1e30]", 0.0f},
      {"clampWave[1e30]", -1.0f},
      {"wave[1e39]", 0.0f},
      {"wave[1e39 % 3]", 0.0f},
      {"snapWave[-1e39]", 0.0f},
      {"1 table[0.125]", 1.0f},
      {"7 table[0.125]", kDefault},
      {"table[0.125]", kDefault},
      {"parm0", 1.0f},
      {"parm3", 1.0f},
      {"parm4", 0.0f},
      {"parm0", 0.2f, 1, "", [](float) { return WithEntity(); }},
      {"parm2", 0.8f, 1, "", [](float) { return WithEntity(); }},
      {"parm3", 128.0f / 255.0f, 1, "", [](float) { return WithEntity(); }},
      {"parm4", -2.0f, 1, "", [](float) { return WithEntity(); }},
      {"parm1", 0.5f, 1, "", [](float) { return WithLight(); }},
      {"parm3", 1.0f, 1, "", [](float) { return WithLight(); }},
      {"parm4", -2.0f, 1, "", [](float) { return WithLight(); }},
      {"parm5 + parm11 + global0 + global7", 4.0f},
      {"fragmentShaders + frameBufferObjects", 2.0f},
      {"sound", 0.5f},
      {"distance", 0.0f},
      {"(((1)))", 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    capture_.Clear();
    shaderExpression_t expression = Compile(c.text);
    if (c.ops >= 0) {
      EXPECT_EQ(expression.operationCount, c.ops);
    }
    float value = EvaluateExpression(expression, kDefault, c.operands(2.5f));
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      EXPECT_FLOAT_EQ(value, c.value);
    }
    if (c.warning[0] != '\0') {
      EXPECT_TRUE(capture_.Contains(c.warning));
    } else {
      EXPECT_FALSE(capture_.Contains("Warn"));
    }
  }
}

// The wrapping brackets take two of the thirty-two entries, which leaves thirty for tokens.
TEST_F(ExpressionTest, LimitsTheInfixListToThirtyTwoEntries) {
  shaderExpression_t expression = Compile(Tokens(30));
  EXPECT_EQ(expression.operationCount, 30);
  EXPECT_FLOAT_EQ(EvaluateExpression(expression, kDefault, NoEntity()), 13.0f);
  // Has to come before the overlong text, as nothing clears the capture in between.
  EXPECT_FALSE(capture_.Contains("too many"));

  const char* text = "- 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1\nnext";
  expression = Compile(Tokens(31));
  EXPECT_EQ(expression.operationCount, 0);
  EXPECT_TRUE(
      capture_.Contains("too many arithmetic expression operations in shader 'test/shader'"));

  // The rest of the line is skipped, a pair of table brackets needs two entries.
  shaderExpression_t cut{};
  const char* cursor = text;
  ParseExpression(&cursor, cut, "test/shader");
  EXPECT_STREQ(cursor, "next");
  // The opening bracket and 28 tokens fill 29 entries; wave takes the 30th, and the pair for "["
  // no longer fits along with the closing bracket.
  EXPECT_EQ(Compile(Tokens(28) + " wave[1]").operationCount, 0);
  // Here "[" fits but "]" does not: 26 entries, then wave, two for "[" and the 1 make 30.
  EXPECT_EQ(Compile(Tokens(25) + " wave[1]").operationCount, 0);
  // One token fewer ends at 31 entries and leaves the last for the closing bracket.
  EXPECT_GT(Compile(Tokens(24) + " wave[1]").operationCount, 0);
}

TEST_F(ExpressionTest, MalformedOperationListsGiveTheDefault) {
  shaderExpression_t expression{};
  expression.operationCount = 2;
  expression.operations[0] = {exprOpcode_t::CONSTANT, 1.0f};
  expression.operations[1] = {exprOpcode_t::BAD, 0.0f};
  EXPECT_FLOAT_EQ(EvaluateExpression(expression, kDefault, NoEntity()), kDefault);
  expression.operations[1] = {exprOpcode_t(99), 0.0f};
  EXPECT_FLOAT_EQ(EvaluateExpression(expression, kDefault, NoEntity()), kDefault);
  expression.operations[0] = {exprOpcode_t::NEGATE, 0.0f};
  expression.operationCount = 1;
  EXPECT_FLOAT_EQ(EvaluateExpression(expression, kDefault, NoEntity()), kDefault);
  EXPECT_TRUE(capture_.Contains("shader test/shader has numOps < 1 for unary - operator"));
  // Index 0 names a real table, so only the missing operand can cause the default.
  expression.operations[0] = {exprOpcode_t::TABLE, 0.0f};
  EXPECT_FLOAT_EQ(EvaluateExpression(expression, kDefault, NoEntity()), kDefault);
  EXPECT_TRUE(capture_.Contains("shader test/shader has numOps < 1 for table operator"));
  // A count beyond the array reads only the array.
  expression.operationCount = 1000;
  // Equal constants make the result 3 whichever of them is read last.
  for (expressionOp_t& operation : expression.operations)
    operation = {exprOpcode_t::CONSTANT, 3.0f};
  EXPECT_FLOAT_EQ(EvaluateExpression(expression, kDefault, NoEntity()), 3.0f);
}

TEST_F(ExpressionTest, EvaluationAllocatesNothing) {
  shaderExpression_t expression = Compile("wave[time * 0.05] * parm0 + (time % 2 >= 1) - -sound");
  // An expression that failed to compile would make the loop below prove nothing.
  ASSERT_GT(expression.operationCount, 0);
  ExpressionOperands operands = WithLight();
  // Taken after compiling, which builds a string; only the evaluations in the loop are measured.
  long long before = TestSupport::Allocations();
  float sum = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    operands.time = float(i) * 0.01f;
    sum += EvaluateExpression(expression, 0.0f, operands);
  }
  EXPECT_EQ(TestSupport::Allocations(), before);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
