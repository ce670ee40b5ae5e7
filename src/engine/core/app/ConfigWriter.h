// The configuration files the engine writes under the home path's "config/": the automatic saves
// of changed archived cvars and key bindings, and the "writeconfig" and "writebindings" commands.
// Main thread only.
#pragma once

#include <string_view>

#include "engine/filesystem/FileHandles.h"

// Writes "config/<filename>" through "<name>.tmp": a header line, then what content writes into
// the handle. A file that cannot be opened gives a notice and nothing else.
void Com_WriteConfigToFile(std::string_view filename, void (*content)(fsHandle_t file));

// The frame's autosave: "autogen.cfg" when an archived cvar changed, "keybindings.cfg" when a
// binding did.
void Com_WriteChangedConfiguration();

// Registers "writeconfig" and "writebindings".
void Com_AddConfigCommands();
