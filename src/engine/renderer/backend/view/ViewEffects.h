// The full-screen passes inside a view's colour pass: motion blur, ambient occlusion, the
// world's global fog and bloom. Each runs only for a view with a world (all but the fog only for
// a main view), and only when its program and the capability it needs exist.
//
// Back-end thread only.
#pragma once

void RB_RenderMotionBlur();
void RB_RenderSSAO();
// The fog of the whole world over what the view's opaque surfaces left in the depth buffer.
void RB_RenderGlobalFog();
void RB_RenderBloom();
