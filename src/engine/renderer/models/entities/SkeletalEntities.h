// Turning an entity of an MD5 or IQM model into draw surfaces of the view being built: its bounds
// from the skeleton it carries (times the skeleton's scale), culled by its box, and each surface
// added with the shader the entity chooses. Main thread only.
#pragma once

struct frameEntity_t;

// For rendererGlobals.currentModel (a MODEL_MD5 model), with the entity's orientation already set
// up. The GPU batches when buffers are on and the GPU skins, else the surfaces the back end skins
// itself.
void R_AddMD5Surfaces(frameEntity_t* ent);

// For rendererGlobals.currentModel (a MODEL_IQM model), likewise.
void R_AddIQMSurfaces(frameEntity_t* ent);

struct trRefLight_t;

// The light's interactions with the entity's surfaces, each with the shader it draws with.
void R_AddMD5Interactions(frameEntity_t& ent, trRefLight_t& light, int type, int cubeSideBits);
void R_AddIQMInteractions(frameEntity_t& ent, trRefLight_t& light, int type, int cubeSideBits);
