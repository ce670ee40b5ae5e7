// Cvars that hold passwords (flag Cvar::SECRET). Their values stay out of the log file, listings,
// descriptions, refusal notices and echoed command lines; only asking for one by name at the local
// console shows it, and then on the console targets alone. Code that echoes, logs or stores command
// text passes it through MaskSecrets first.
//
// Main thread only (reads the cvar registry).
#pragma once

#include <string>
#include <string_view>

namespace Cvar {

// Shown in place of a secret value, whatever its length.
inline constexpr std::string_view kSecretMask = "********";

// True for a registered cvar carrying Cvar::SECRET.
bool IsSecret(std::string_view name);

// The command text with the value of every secret cvar it sets ("set", "seta", "sets", "setu" or
// the cvar's own name followed by a value) replaced by kSecretMask; text that sets no secret comes
// back unchanged.
std::string MaskSecrets(std::string_view text);

// text with every occurrence of a secret value replaced by kSecretMask (for reasons and
// descriptions built by code that does not know the value is secret).
std::string HideSecretValue(std::string text, std::string_view secretValue);

}  // namespace Cvar
