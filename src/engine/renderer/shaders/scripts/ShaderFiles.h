// Reading the shader script files of the loaded packages into the script index.
#pragma once

// Lists "scripts/*.shader" (not recursively), reads the files in byte order of their names and
// indexes them (ScriptIndex.h); an unreadable file is warned about and skipped.
void ScanAndLoadShaderFiles();
