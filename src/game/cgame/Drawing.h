// What the test game's client module draws, through the engine's command buffer: the level's view
// and HUD at each frame, and a status line while the client connects; "cg_draw2D" 0 leaves the
// HUD and the status line out, "cg_drawView" 0 the view of the level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "game/cgame/Lights.h"
#include "game/cgame/Portals.h"

namespace Drawing {

// The screen size from the renderer's configuration; the command buffer on the first call.
void Init(const CGame::GLConfigBytes& config);
// The level's inline models by number (entry 0 unused), the items' sprite shader, whether a
// world was loaded (the level's entity text came with it), its portals, whose entities each
// scene holds, and its lights, which light each scene.
void LevelInit(std::vector<int32_t> models, int32_t sprite, bool world,
               std::vector<Portals::Portal> portals, std::vector<Lights::Light> lights);
// The scene of the snapshot seen from the player, then the HUD, consumed at once.
void Frame(const CGame::Snapshot& snapshot, int32_t serverTime);
// In states 1 to 5: a black backdrop over the whole screen, and the connection's state and packet
// count at its bottom.
void Status(const CGame::ClientStateRecord& state);

// A new text of a cvar the drawing registered; false for any other cvar.
bool CvarChanged(const std::string& name, const std::string& text, std::string& description);

}  // namespace Drawing
