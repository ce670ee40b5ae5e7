// What the front end and the cgame module ask of a registered model: its bounds, where a tag or
// bone lies for an entity, and the level of detail to draw an entity with.
#pragma once

#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/SceneRecords.h"

// Frame 0 of level 0 for MD3 models, the submodel's for brush models, the bind pose's for
// skeletal models; zero for bad handles.
void RE_GetModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs);

// The index of the first tag from startIndex named tagName in the frame (clamped into the
// model's), which *tag is pointed at; -1 and null when there is none.
int R_FindMDVTag(const mdvModel_t* model, int frame, const char* tagName, int startIndex,
                 const mdvTag_t** tag);

// The tag of the entity's model blended between its previous and its current frame, with unit
// axes; the identity and -1 for an MD3 model without that tag. Skeletal models answer with their
// bones (the root never); other models -1, with the tag left as it was.
int RE_InterpolateTag(tagOrientation_t* tag, const refEntity_t* entity, const char* tagName,
                      int startIndex);

// The bone of that name (any case) of a skeletal model; -1 for other models and unknown names.
int RE_FindBoneIndex(qhandle_t handle, const char* boneName);

// True when the animation poses the model (same bones, by name); then the skeleton's parents are
// the model's. A warning for models that are not skeletal and for mismatched counts.
bool RE_CheckSkeleton(refSkeleton_t* skeleton, qhandle_t handle, qhandle_t animation);

// The level of rendererGlobals.currentModel to draw the entity with, by how much of the view its
// bounding sphere fills, "r_lodScale" and "r_lodBias".
int R_PickModelLod(const frameEntity_t* entity);
