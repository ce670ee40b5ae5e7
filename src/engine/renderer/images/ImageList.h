// The image listing command of the renderer ("listImages"). Main thread only.
#pragma once

void R_ImageList_f();
