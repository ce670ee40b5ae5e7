// The shader registry without GL, for its fuzz target and benchmark: the image lookups and
// creation are stand-ins that give one fixed image (or none), and the registry is started on the
// hunk over script texts given in memory.
#pragma once

#include <vector>

#include "engine/renderer/shaders/scripts/ScriptIndex.h"

namespace TestSupport {

// Every image lookup finds the stand-in image, or none with findImages false.
void SetStandInImages(bool findImages);

// Empties the hunk, starts the registry and indexes the files.
void StartRegistryWithoutGL(const std::vector<ShaderScriptFile>& files);

}  // namespace TestSupport
