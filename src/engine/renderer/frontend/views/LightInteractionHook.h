// What a view collects from parts of the front end that do not exist yet, with the signatures
// their owners will give them.
//
// FIXME: it adds nothing until its part is built: the light interactions.
#pragma once

void R_AddLightInteractions();
