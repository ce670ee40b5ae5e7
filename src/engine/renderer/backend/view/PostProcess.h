// The end of a view: anti-aliasing, the copy of the view's picture from the main framebuffer to
// the window (through the camera effects for a view with a world, laid over the window for one
// without), and the read-back into the view's capture target.
//
// Back-end thread only.
#pragma once

class RenderCommand;
class RenderPostProcessCommand;

const RenderCommand* RB_PostProcessView(const RenderPostProcessCommand& command);
