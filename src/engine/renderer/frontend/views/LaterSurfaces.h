// What a view collects from parts of the front end that do not exist yet, with the signatures
// their owners will give them.
//
// FIXME: each adds nothing until its part is built: the light interactions and the portal and
// mirror views.
#pragma once

struct drawSurf_t;

void R_AddLightInteractions();
// A surface of a portal shader, offered for a portal or mirror view of its own.
void R_MirrorViewBySurface(drawSurf_t* drawSurf);
