// Loading colour tables into the slots of the colour-grading image. A table is a 16 × 256 image
// (16 slices of 16 × 16 stacked) or a 256 × 16 one (the slices side by side); it travels from its
// texture to the 3D image through the grading pixel buffer, without coming back to the CPU.
#include "engine/core/Log.h"
#include "engine/renderer/commands/BackEndHooks.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kSide = 16;
constexpr int kTexelBytes = 4;

const void* BufferOffset(int bytes) { return reinterpret_cast<const void*>(uintptr_t(bytes)); }

const RenderCommand* Execute(const SetColorGradingCommand& command) {
  GL_LogComment("--- SetColorGradingCommand::ExecuteSelf ---\n");
  if (command.slot < 0 || command.slot >= kColorGradingSlots) return NextCommand(&command);
  image_t*& loaded = glState.colorGradingSlots[command.slot];
  if (loaded == command.image) return NextCommand(&command);
  // The front end checked the source size; a texture uploaded smaller would not fill the slot.
  const image_t& table = *command.image;
  bool stacked = table.uploadedWidth == kSide && table.uploadedHeight == kSide * kSide;
  bool sideBySide = table.uploadedWidth == kSide * kSide && table.uploadedHeight == kSide;
  if (!stacked && !sideBySide) {
    Log::Warn("colour table %s was uploaded at %dx%d", table.name, table.uploadedWidth,
              table.uploadedHeight);
    return NextCommand(&command);
  }

  // The textures' own data, whatever r_nobind binds for drawing.
  GL_BindToChange(command.image);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, rendererGlobals.colorGradePBO);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, rendererGlobals.colorGradePBO);
  GL_BindToChange(rendererGlobals.colorGradeImage);
  int firstSlice = command.slot * kSide;
  if (stacked) {
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, firstSlice, kSide, kSide, kSide, GL_RGBA,
                    GL_UNSIGNED_BYTE, nullptr);
  } else {
    // Slice i is the i-th block of 16 texels of every row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kSide * kSide);
    for (int i = 0; i < kSide; ++i) {
      glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, firstSlice + i, kSide, kSide, 1, GL_RGBA,
                      GL_UNSIGNED_BYTE, BufferOffset(i * kSide * kTexelBytes));
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  loaded = command.image;
  GL_CheckErrors(__FILE__, __LINE__);
  return NextCommand(&command);
}

[[maybe_unused]] const bool registered = [] {
  renderCommandBackEnds.SetColorGradingCommand = Execute;
  return true;
}();

}  // namespace
