// The 2D drawing calls of the renderer's export table: each queues a command of the current frame.
// They do nothing while the renderer is not registered, and a command that does not fit the
// frame's area is dropped silently.
//
// Main thread only.
#pragma once

#include "engine/core/MathMatrix.h"
#include "engine/renderer/state/ViewRecords.h"

// Null sets white.
void RE_SetColor(const float* rgba);
// {min x, min y, max x, max y} for the pictures that follow; null ends the clipping.
void RE_SetClipRegion(const float* region);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   qhandle_t shader);
void RE_RotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   qhandle_t shader, float angle);
// The gradient colour's components are clamped to 0..1.
void RE_StretchPicGradient(float x, float y, float w, float h, float s1, float t1, float s2,
                           float t2, qhandle_t shader, const float* gradientColor,
                           int gradientType);
// A polygon from the cgame module: refused when a count is negative, larger than one batch holds
// or than the frame has room for, or an index does not name one of the vertices.
void RE_Add2dPolys(const polyVert_t* verts, int numverts, qhandle_t shader);
void RE_Add2dPolysIndexed(const polyVert_t* verts, int numverts, const int* indexes, int numindexes,
                          int translationX, int translationY, qhandle_t shader);
void RE_SetMatrixTransform(const matrix_t matrix);
void RE_ResetMatrixTransform();
// False queues a scissor over the whole window; true queues nothing.
void RE_ScissorEnable(bool enable);
void RE_ScissorSet(int x, int y, int w, int h);
// Loads the first image of the shader's first stage into a grading slot (0..3) when it is a
// colour table: 16 x 256 or 256 x 16.
void RE_SetColorGrading(int slot, qhandle_t shader);

// The picture's rectangle and texture coordinates cut to an active clip rectangle; false when
// nothing of it is left.
struct PicRegion {
  float x, y, w, h;
  float s1, t1, s2, t2;
};
bool R_ClipPic(const float clip[4], PicRegion& pic);
inline bool R_ClipActive(const float clip[4]) { return clip[0] < clip[2] && clip[1] < clip[3]; }
