// Aliases: user-defined command names that stand for command text. Each alias name is registered
// in the command registry, bound to one shared proxy command, so aliases share the command
// namespace and its letter-case rule. They live in memory only. Main thread only.
#pragma once

#include <string_view>

#include "engine/core/Command.h"

namespace Cmd {

// Alias names starting with prefix (ASCII case ignored), without descriptions.
CompletionResult CompleteAliasNames(std::string_view prefix);

}  // namespace Cmd
