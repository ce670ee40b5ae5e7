// What both light paths work out per light and entity: the walk from one light's interactions
// to the next's, and the light seen from the entity being drawn.
//
// Back-end thread only.
#pragma once

#include "engine/renderer/state/SceneRecords.h"

// The first interaction of the light after interaction's (of the view's first light for null);
// null after the view's last light.
interaction_t* RB_NextLightInteractions(interaction_t* interaction);

// The interaction's place in the view's list, for the GL log.
int RB_InteractionIndex(const interaction_t* interaction);

// Fills light's entityOrigin and attenuationMatrix for the entity whose orientation is
// backEnd.orientation; omni and projective lights copy the matrix into their first
// view-projection slot.
void RB_SetupLightForEntity(trRefLight_t& light, const frameEntity_t* entity);
