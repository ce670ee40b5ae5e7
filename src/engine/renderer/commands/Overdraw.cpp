#include "engine/renderer/commands/Overdraw.h"

#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Kept across frames: it grows only when the window does.
std::vector<std::uint8_t> stencilBytes;

}  // namespace

void RB_MeasureOverdraw() {
  // Both main framebuffers share one depth-stencil image.
  FBO* main = rendererGlobals.fbos.main[0];
  if (main == nullptr) return;
  const std::size_t size = std::size_t(glConfig.vidWidth) * std::size_t(glConfig.vidHeight);
  if (stencilBytes.size() < size) stencilBytes.resize(size);

  FBO* bound = glState.currentFBO;
  R_BindFBO(main);
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // Rows of one byte a pixel would otherwise be padded to 4 bytes, past the end of the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
               stencilBytes.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  R_BindFBO(bound);
  backEnd.pc.overDraw +=
      std::accumulate(stencilBytes.begin(), stencilBytes.begin() + size, std::int64_t{0});
  GL_CheckErrors(__FILE__, __LINE__);
}
