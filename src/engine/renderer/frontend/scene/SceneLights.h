// The restricted range of the scene's last light, closed by the next light or by the view.
#pragma once

// A light restricted to the entities added after it covers them up to the last one added so far.
void R_CloseRestrictedLight();
