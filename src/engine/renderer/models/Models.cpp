/*
 * Hands out model records by index from a fixed pointer array, whose slot 0 is filled at init so
 * that failed lookups have a record to return.
 */
#include "engine/renderer/models/Models.h"

#include <array>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"

namespace {

std::array<model_t*, kMaxModels> models;
int numModels;

}  // namespace

void R_ModelInit() {
  // Old pointers stay in the array, but the handle check hides them.
  numModels = 0;
  model_t* bad = R_AllocModel();
  bad->type = MODEL_BAD;
}

model_t* R_AllocModel() {
  if (numModels == kMaxModels) return nullptr;
  auto* model = static_cast<model_t*>(Hunk_Alloc(sizeof(model_t)));
  model->index = numModels;
  models[numModels++] = model;
  return model;
}

model_t* R_GetModelByHandle(int h) {
  if (h < 0 || h >= numModels) {
    Log::Warn("R_GetModelByHandle: index=%d out of range", h);
    return models[0];
  }
  return models[h];
}

int R_NumModels() { return numModels; }
