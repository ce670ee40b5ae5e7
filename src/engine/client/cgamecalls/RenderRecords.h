// The render records as the cgame module sends them and as the renderer takes them. Main thread
// only: the converted records are kept in storage reused by every call.
#pragma once

#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/renderer/state/SceneRecords.h"

namespace CGameCalls {

// The renderer's entity built from the module's; the bones past its count are zero. Valid until
// the next call.
const refEntity_t& RendererEntity(const CGame::RefEntity& entity);
// Valid until the next call.
const refdef_t& RendererView(const CGame::RefDef& view);
// The renderer's skeleton as the module reads it: a count outside 0..256 sends no bones.
void ModuleSkeleton(const refSkeleton_t& skeleton, CGame::RefSkeleton& out);

}  // namespace CGameCalls
