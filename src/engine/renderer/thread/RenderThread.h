// The render thread ("r_smp"): it owns the GL context while it executes a frame's command list,
// and the main thread meanwhile builds the next frame. The two hand the list and the context to
// each other through one mutex and two condition variables; the context is current on at most one
// of them at a time.
//
// Every function here runs on the main thread.
#pragma once

class RenderCommand;

// Executes one command list on the thread that holds the context.
using RenderListExecutor = void (*)(const RenderCommand* list);

// Starts the thread that executes lists with execute, replacing one that exists. The main thread
// keeps the context until the first hand-over. When a step fails, rendering stays on the main
// thread.
void GLimp_StartRenderThread(RenderListExecutor execute);

// Hands a list over, releasing the context on the main thread first.
void GLimp_SubmitToRenderThread(const RenderCommand* list);

// Returns once the last list handed over is finished. What ended that list early is then raised
// here as on the main thread: a drop as the same drop, any other exception as the fatal
// "Unhandled exception (%s): %s".
void GLimp_WaitForRenderThread();

// Lets the list in flight finish, ends the thread and makes the context current on the main
// thread again.
void GLimp_StopRenderThread();

// A list is executing right now; for the "r_showSmp" display only.
bool GLimp_RenderThreadBusy();
