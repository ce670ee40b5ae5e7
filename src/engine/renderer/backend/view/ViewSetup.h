// What every pass of a 3D view sets up first: the view's projection, viewport and scissor, the
// orientation of the entity whose surfaces are drawn, the main framebuffer the view draws into,
// and the full-screen pass the post-processing passes draw with.
//
// Back-end thread only.
#pragma once

#include "engine/renderer/state/ViewRecords.h"

class u_ModelViewProjectionMatrix;
struct image_t;

// Loads the projection, viewport and scissor of backEnd.viewParms; a portal view's projection
// clips at its portal plane instead of the near plane.
void RB_SetupViewParms();
// The projection of view with its near plane replaced by the eye-space plane (oblique clipping).
void RB_ObliqueProjection(const viewParameters_t& view, const plane_t& plane, matrix_t out);
// The orientation entity is drawn with in backEnd.viewParms: a model entity's own, any other
// type the view's world orientation.
void RB_RotateForEntity(const frameEntity_t& entity, orientationr_t& out);
// Makes the view's world orientation current.
void RB_UseWorldOrientation();

// Binds the main framebuffer that holds the picture, or flips to the other and binds it.
void RB_BindMainFBO();
void RB_FlipMainFBO();
// The colour image of the main framebuffer that holds the picture.
image_t* RB_CurrentMainImage();

// Draws one quad over the rectangle with the bound program, under an orthographic projection of
// the rectangle, leaving the matrices as they were.
void RB_QuadPass(u_ModelViewProjectionMatrix& mvp, int x, int y, int width, int height);
// The quad pass over the view's viewport.
void RB_FullScreenPass(u_ModelViewProjectionMatrix& mvp);
