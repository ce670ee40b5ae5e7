// What the stage calculations read of the view, entity and light being drawn. The back end fills
// one per batch; tests fill it by hand.
#pragma once

#include "engine/renderer/shaders/expressions/ExpressionEval.h"

struct StageInputs {
  // Time, light and entity as expressions see them: time is the view's time in seconds.
  ExpressionOperands operands;
  // The entity's texture-coordinate scroll speeds (tcMod entityTranslate); unused without one.
  float entityTexOffset[2] = {};
  // 2^overbright bits of the map when it does not shift its colours at load, else 1.
  float mapLightFactor = 1.0f;
  // r_normalScale: the z scale of every stage's normal map.
  float normalScaleZ = 1.0f;
};
