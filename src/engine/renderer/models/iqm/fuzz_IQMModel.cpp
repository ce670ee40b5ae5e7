// Reads arbitrary bytes as an IQM model: every index the result holds must lie inside it, or the
// format's own refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/models/iqm/IqmVertexes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<IQModel_t> model = R_ReadIQModel({data, size}, "fuzz.iqm");
  // A refused input is a normal outcome; an abort marks a model that broke one of its guarantees.
  if (!model) return 0;
  for (int index : model->triangles)
    if (index < 0 || index >= model->num_vertexes) std::abort();
  // Indexes must stay in the surface's own vertex range, since drawing may rebase them on
  // first_vertex.
  for (const srfIQModel_t& surface : model->surfaces)
    for (int t = 3 * surface.first_triangle;
         t < 3 * (surface.first_triangle + surface.num_triangles); t++)
      if (model->triangles[t] < surface.first_vertex ||
          model->triangles[t] >= surface.first_vertex + surface.num_vertexes)
        std::abort();
  // A model without joints may still use index 0.
  for (uint8_t index : model->blendIndexes)
    if (index >= std::max(model->num_joints, 1)) std::abort();
  // An animation's pose pointer is valid only if its frames lie in a table of num_frames x
  // num_joints entries.
  for (const IQAnim_t& anim : model->anims)
    if (anim.first_frame + anim.num_frames > model->num_frames ||
        model->poses.size() < static_cast<std::size_t>(model->num_frames) * model->num_joints)
      std::abort();
  // The output is dropped: packing runs to exercise its reads of the vertex vectors.
  iqmVertexData_t vertexes;
  R_IQMVertexData(*model, vertexes);
  return 0;
}
