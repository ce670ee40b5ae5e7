// Counts the calls the renderer makes into the GL entry points its state cache guards, to show
// which calls it skipped. Every call still reaches the driver: the program's own definitions of
// the GL 1.x entry points take the renderer's calls and pass them on to the GL library, and the
// later ones are wrapped in the loader's function pointers.
//
// A program that links GLCallCounter.cpp counts in every test.
#pragma once

namespace TestSupport {

enum class GLCall {
  Enable,
  Disable,
  BlendFunc,
  DepthFunc,
  DepthMask,
  ColorMask,
  PolygonMode,
  CullFace,
  FrontFace,
  BindTexture,
  DrawBuffer,
  Viewport,
  ActiveTexture,
  UseProgram,
  BindBuffer,
  VertexAttribPointer,
  BindFramebuffer,
  MakeTextureHandleResident,
  Count
};

int GLCalls(GLCall call);
int AllGLCalls();
void ResetGLCalls();

// Wraps the loader's entry points; again after every start of the renderer, whose loader fills
// them anew.
void CountLoadedGLCalls();

}  // namespace TestSupport
