// Turning an entity of an MD3 model into draw surfaces of the view being built: its frames
// checked, its level of detail chosen, culled by the spheres of both frames and then its box, and
// each surface added with its shader. Main thread only.
#pragma once

struct frameEntity_t;

// For rendererGlobals.currentModel (a MODEL_MDV model), with the entity's orientation already set
// up. Wraps (bit 7) or resets bad frames in the entity; an entity drawn only in other views (bit 1)
// is culled but adds no surface in the main view.
void R_AddMDVSurfaces(frameEntity_t* ent);

struct trRefLight_t;

// The light's interactions with the entity's surfaces at the level of detail it draws with, each
// with the shader it draws with.
void R_AddMDVInteractions(frameEntity_t& ent, trRefLight_t& light, int type, int cubeSideBits);
