// The render commands: what the front end queues in a frame's command area and the back end
// executes in order. Each is constructed in place behind the one before and never destroyed; a
// list is discarded by resetting the area's byte count. Everything a command holds is a copy, or
// points into the same frame record or into long-lived data, so the back end needs no locking.
#pragma once

#include <cstdint>

#include "engine/renderer/state/MaterialViews.h"
#include "engine/renderer/state/ViewRecords.h"

struct DebugDrawRecording;
struct image_t;
struct shader_t;

class RenderCommand {
 public:
  virtual ~RenderCommand() = default;
  // Executes the command on the back end and returns the one behind it; null ends the list.
  virtual const RenderCommand* ExecuteSelf() const = 0;
};

// The command that follows command in the list: the first byte behind it.
template <typename Command>
const RenderCommand* NextCommand(const Command* command) {
  return reinterpret_cast<const RenderCommand*>(command + 1);
}

class EndOfListCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
};

class DrawBufferCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  int buffer;  // GL_FRONT or GL_BACK
};

class SwapBuffersCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
};

class RenderFinishCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
};

class SetColorCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  float color[4];
};

class ScissorSetCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  int x, y, w, h;
};

class SetMatrixTransformCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  matrix_t matrix;
};

class ResetMatrixTransformCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
};

class StretchPicCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  shader_t* shader;
  float x, y, w, h;
  float s1, t1, s2, t2;
};

class RotatedPicCommand : public StretchPicCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  float angle;  // degrees
};

class GradientPicCommand : public StretchPicCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  uint8_t gradientColor[4];
  int gradientType;
};

class Poly2dCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  polyVert_t* verts;
  int numverts;
  shader_t* shader;
};

class Poly2dIndexedCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  polyVert_t* verts;
  int numverts;
  int* indexes;
  int numIndexes;
  shader_t* shader;
  int translation[2];
};

class SetColorGradingCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  image_t* image;
  int slot;  // 0..3
};

class ClearBufferCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  renderRefdef_t refdef;
  viewParameters_t viewParms;
};

class SetupLightsCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  renderRefdef_t refdef;
};

class DrawViewCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  renderRefdef_t refdef;
  viewParameters_t viewParms;
  bool depthPass;
};

// Replays a view's recorded debug geometry over the view the DrawViewCommand before it drew.
class DebugDrawCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  const DebugDrawRecording* recording;  // of the same frame record
  int firstBatch;
  int numBatches;
};

class PreparePortalCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  renderRefdef_t refdef;
  viewParameters_t viewParms;
  drawSurf_t* surface;
};

class FinalisePortalCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  renderRefdef_t refdef;
  viewParameters_t viewParms;
  drawSurf_t* surface;
};

class RenderPostProcessCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  renderRefdef_t refdef;
  viewParameters_t viewParms;
  // The scene's views that the material system culls the next frame with.
  MaterialViewTable materialViews;
};

constexpr int kMaxScreenshotName = 256;

class ScreenshotCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  int x, y, width, height;
  char fileName[kMaxScreenshotName];
  int format;  // 0 TGA, 1 JPEG, 2 PNG
};

class VideoFrameCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override;
  int width, height;
  uint8_t* captureBuffer;
  uint8_t* encodeBuffer;
  bool motionJpeg;
};
