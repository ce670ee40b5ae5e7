// The view the entity tests add their models to.
#pragma once

#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace EntityTest {

// Looking along +x from the origin, 90 x 60 degrees, into a 640x480 viewport.
inline void LookAlongXFromTheOrigin() {
  viewParameters_t& view = rendererGlobals.viewParms;
  view = {};
  for (int i = 0; i < 3; i++) view.camera.axis[i][i] = 1;
  view.fovX = 90;
  view.fovY = 60;
  view.viewportWidth = 640;
  view.viewportHeight = 480;
  R_SetupViewFrustum();
  R_SetupViewProjection(true);
}

}  // namespace EntityTest
