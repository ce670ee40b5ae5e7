// Evaluating a compiled expression against the back end's current state.
//
// Called by the back end (the render thread with r_smp); allocation-free on well-formed
// expressions.
#pragma once

#include <cstdint>

#include "engine/renderer/shaders/records/ShaderRecords.h"

// What the operands of an expression read: the back end fills one for the surface it draws.
struct ExpressionOperands {
  const char* shaderName = "";  // of the shader being drawn, for warnings
  float time = 0.0f;            // the back end's time in seconds
  bool hasLight = false;
  float lightColor[3] = {};
  bool hasEntity = false;
  uint8_t entityColor[4] = {};  // the entity's shader colour
  float entityShaderTime = 0.0f;
};

// The value of one operand.
float ExpressionOperandValue(exprOpcode_t opcode, float value, const ExpressionOperands& operands);

// The expression's value, or defaultValue when it has no operations or cannot be evaluated.
float EvaluateExpression(const shaderExpression_t& expression, float defaultValue,
                         const ExpressionOperands& operands);
