// The buffers renderer start-up makes and its shutdown releases, and "listVBOs".
//
// Main thread.
#pragma once

// The lists, the tessellator's CPU arrays and streaming buffers, the generic quad, the light
// tiles' vertices, the colour-grading pixel buffer and the lights' uniform buffer.
void R_InitVBOs();
void R_ShutdownVBOs();
