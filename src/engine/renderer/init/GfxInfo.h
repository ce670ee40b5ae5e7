// "gfxinfo": what the renderer found out about the driver and which features it uses. Reads only
// glConfig, glConfigExt and cvars.
#pragma once

void R_PrintGfxInfo();
