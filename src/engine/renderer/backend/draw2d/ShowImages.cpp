/*
 * Draws the 2D textures of the renderer's image list as a grid over the window and logs how long
 * that took. RB_ShowImages sets the generic program up once, then walks the list: RB_ImageCell
 * turns a list index into a pixel rectangle, and the image is bound and drawn there as one quad.
 * The rectangle comes from plain integer arithmetic without GL state, so it can be checked without
 * a window. Cells follow the list index, so a skipped image leaves its cell empty.
 */
#include "engine/renderer/backend/draw2d/ShowImages.h"

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/backend/draw2d/Draw2D.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kColumns = 20;
constexpr int kRows = 15;
constexpr int kScaleBase = 512;
// The generic program's colour generators: the colour is u_Color alone.
constexpr int kIdentityColor = 2;
constexpr int kIdentityAlpha = 0;
// Above 1, no alpha value is discarded.
constexpr float kNoAlphaTest = 1.5f;

}  // namespace

// Nothing bounds the index: at 1080 rows of pixels, index 300 gets y = 15 * 72 = 1080, just below
// the window.
ImageCell RB_ImageCell(int index, int uploadWidth, int uploadHeight, int vidWidth, int vidHeight,
                       int mode) {
  int cellWidth = vidWidth / kColumns;
  int cellHeight = vidHeight / kRows;
  ImageCell cell{(index % kColumns) * cellWidth, (index / kColumns) * cellHeight, cellWidth,
                 cellHeight};
  // Multiplying before dividing keeps the fraction: 256 * 96 / 512 is 48, where 256 / 512 first
  // would give 0. Sizes above 512 spill over the neighbouring cells, and very small ones can round
  // down to 0.
  if (mode == 2) {
    cell.width = uploadWidth * cellWidth / kScaleBase;
    cell.height = uploadHeight * cellHeight / kScaleBase;
  }
  return cell;
}

void RB_ShowImages() {
  GL_LogComment("--- RB_ShowImages ---\n");
  if (!backEnd.projection2D) RB_SetGL2D();
  glClear(GL_COLOR_BUFFER_BIT);
  // Waits for the earlier drawing, so that the time measured from here covers the images alone.
  glFinish();
  int start = Sys::Milliseconds();

  GLShader_generic& program = Tess_SelectGenericProgram(false, false);
  program.BindProgram(0);
  matrix_t identity;
  MatrixIdentity(identity);
  program.u_TextureMatrix::SetValue(false, identity);
  program.u_ModelMatrix::SetValue(false, identity);
  program.u_AlphaThreshold::SetValue(kNoAlphaTest);
  program.u_ColorModulate::SetUniform_ColorModulate(kIdentityColor, kIdentityAlpha, false, 1.0f);
  program.u_Color::SetValue(1.0f, 1.0f, 1.0f, 1.0f);
  // Opaque, whatever the last stage drawn left.
  GL_State(GLS_DEPTHTEST_DISABLE);
  GL_Cull(CT_TWO_SIDED);
  GL_SelectTexture(0);

  // The projection loaded below goes on its own stack level; the pop after the loop brings the 2D
  // one back.
  GL_PushMatrix();
  matrix_t projection;
  MatrixOrthoProjection(projection, 0.0f, float(glConfig.vidWidth), float(glConfig.vidHeight), 0.0f,
                        -99999.0f, 99999.0f);
  GL_LoadProjectionMatrix(projection);
  int mode = r_showImages->integer;
  const auto& images = rendererGlobals.images;
  for (std::size_t i = 0; i < images.size(); ++i) {
    image_t* image = images[i];
    // Only 2D textures can be sampled by the program.
    if (image->glTarget != GL_TEXTURE_2D) continue;
    ImageCell cell = RB_ImageCell(int(i), image->uploadedWidth, image->uploadedHeight,
                                  glConfig.vidWidth, glConfig.vidHeight, mode);
    program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, image));
    // The unit quad spans -1..1: its centre and half sizes place it.
    float halfWidth = float(cell.width) / 2, halfHeight = float(cell.height) / 2;
    // A cell of 96 x 72 at (96, 72) gets the centre (144, 108) and half sizes 48 and 36.
    Tess_InstantQuad(program, float(cell.x) + halfWidth, float(cell.y) + halfHeight, halfWidth,
                     halfHeight);
  }
  GL_PopMatrix();
  // GL only queues the draws; without this wait the logged time would leave out unfinished work.
  glFinish();
  Log::Debug("%i msec to draw all images", Sys::Milliseconds() - start);
  GL_CheckErrors(__FILE__, __LINE__);
}
