// Reading a sound file whole from the loaded packages, for the readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Audio {

// The file's bytes; nothing, with the warning "Failed to open %s: %s", when it cannot be read.
std::optional<std::string> ReadSoundFile(std::string_view filename);

// Appends decoded bytes unless the output would pass maxBytes; false (with a warning naming the
// file) when it would, or when memory runs out.
bool AppendDecoded(std::vector<char>& output, const char* data, std::size_t size,
                   std::size_t maxBytes, std::string_view name);

}  // namespace Audio
