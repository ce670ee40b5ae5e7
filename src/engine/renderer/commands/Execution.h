// Handing a frame's finished list to the back end and executing it there.
#pragma once

class RenderCommand;

// Ends the current list and has it executed: on the render thread when it runs (after the list
// before has finished), else at once. With r_skipBackEnd the list is only discarded. Main thread.
void R_IssueRenderCommands(bool runPerformanceCounters);

// Before any GL work outside the back end: issues what is queued, waits for the render thread and
// takes the context back to the main thread. Nothing before the renderer is registered.
void R_SyncRenderThread();

// The back end's loop over one list. Runs on the thread that holds the context.
void RB_ExecuteRenderCommands(const RenderCommand* first);
