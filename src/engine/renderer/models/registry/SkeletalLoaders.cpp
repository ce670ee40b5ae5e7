#include "engine/renderer/models/registry/SkeletalLoaders.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"

namespace {

std::vector<std::unique_ptr<md5Model_t>> md5Models;
std::vector<std::unique_ptr<IQModel_t>> iqModels;

}  // namespace

bool R_LoadMD5(model_t* mod, std::span<const uint8_t> data, const char* modName) {
  // The reader wants terminated text; the file's bytes are not.
  const std::string text(data.begin(), data.end());
  auto model = std::make_unique<md5Model_t>();
  if (!R_ReadMD5(text.c_str(), modName, *model)) return false;
  mod->type = MODEL_MD5;
  mod->md5 = model.get();
  mod->dataSize += static_cast<int32_t>(sizeof(md5Model_t));
  md5Models.push_back(std::move(model));
  return true;
}

bool R_LoadIQModel(model_t* mod, std::span<const uint8_t> data, const char* modName) {
  std::unique_ptr<IQModel_t> model = R_ReadIQModel(data, modName);
  if (!model) return false;
  mod->type = MODEL_IQM;
  mod->iqm = model.get();
  for (const iqmAnimationName_t& entry : R_IQMAnimationNames(*model, modName))
    RE_RegisterAnimationIQM(entry.name.c_str(), &model->anims[entry.anim]);
  iqModels.push_back(std::move(model));
  return true;
}

void R_ShutdownSkeletalModels() {
  md5Models.clear();
  iqModels.clear();
}
