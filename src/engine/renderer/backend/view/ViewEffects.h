// The full-screen passes inside a view's colour pass: motion blur, ambient occlusion and bloom.
// Each runs only for a main view with a world, and only when its program and the capability it
// needs exist.
//
// Back-end thread only.
#pragma once

void RB_RenderMotionBlur();
void RB_RenderSSAO();
void RB_RenderBloom();
