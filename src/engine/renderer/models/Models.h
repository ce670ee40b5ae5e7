// The model table: handles the client and the cgame module name models by, slot 0 standing in for
// every bad handle. Records live in the hunk and the table only grows until the renderer restarts,
// so a handle, once given, keeps its model. Main thread only.
#pragma once

#include <cstdint>

struct bspModel_t;
struct mdvModel_t;
struct md5Model_t;
struct IQModel_t;

constexpr int kMaxModels = 1024;
constexpr int kMaxModelName = 64;
constexpr int kMaxModelLods = 4;

enum modelType_t : int32_t {
  MODEL_BAD = 0,
  MODEL_BRUSH = 1,  // a BSP submodel; "*0" is the world itself
  MODEL_MDV = 2,
  MODEL_MD5 = 3,
  MODEL_IQM = 4,
};

struct model_t {
  char name[kMaxModelName];
  modelType_t type;
  int32_t index;  // its own handle
  int32_t dataSize;
  bspModel_t* bsp;                 // MODEL_BRUSH
  mdvModel_t* mdv[kMaxModelLods];  // MODEL_MDV: level 0 the most detailed
  int32_t numLods;
  md5Model_t* md5;  // MODEL_MD5
  IQModel_t* iqm;   // MODEL_IQM
};

// Empties the table and makes slot 0, the bad model of every invalid handle.
void R_ModelInit();

// A zeroed model in the next slot, its index set; null when the table holds kMaxModels.
model_t* R_AllocModel();

// The model of handle h; model 0 (with a warning unless h is 0) for a handle outside the table.
model_t* R_GetModelByHandle(int h);

// Models in the table, slot 0 included.
int R_NumModels();
