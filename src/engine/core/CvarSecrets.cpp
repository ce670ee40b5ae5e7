/*
 * MaskSecrets splits text into commands and asks the registry about the names in each, so a value
 * is masked only once its cvar is registered with SECRET. HideSecretValue needs no registry and
 * works from the value itself.
 */
#include "engine/core/CvarSecrets.h"

#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/String.h"

namespace Cvar {
namespace {

bool IsSetCommand(std::string_view name) {
  return Str::IsIEqual(name, "set") || Str::IsIEqual(name, "seta") || Str::IsIEqual(name, "sets") ||
         Str::IsIEqual(name, "setu");
}

// Index of the first argument that holds a secret value, or 0 when the command sets no secret.
int SecretValueIndex(const Cmd::Args& args) {
  if (args.Argc() >= 2 && IsSecret(args.Argv(0))) return 1;
  if (args.Argc() >= 3 && IsSetCommand(args.Argv(0)) && IsSecret(args.Argv(1))) return 2;
  return 0;
}

}  // namespace

bool IsSecret(std::string_view name) {
  CvarMap& map = GetCvarMap();
  auto it = map.find(name);
  return it != map.end() && (it->second->flags & SECRET) != 0;
}

std::string MaskSecrets(std::string_view text) {
  std::string masked;
  bool changed = false;
  bool first = true;
  for (const std::string& command : Cmd::SplitCommands(text)) {
    if (!first) masked += ';';
    first = false;
    Cmd::Args args = Cmd::SplitArgs(command);
    int secretIndex = SecretValueIndex(args);
    if (secretIndex == 0) {
      masked += command;
      continue;
    }
    changed = true;
    for (int i = 0; i < secretIndex; ++i) masked += Cmd::Escape(args.Argv(i)) + ' ';
    // One mask stands for the value and whatever follows it, so "set pw a b" keeps only "set" and
    // "pw".
    masked += kSecretMask;
  }
  // Rejoining can change the separators, so text without a secret goes back as it came.
  return changed ? masked : std::string(text);
}

std::string HideSecretValue(std::string text, std::string_view secretValue) {
  // An empty needle is found at every position, so the loop would insert masks without end.
  if (secretValue.empty()) return text;
  // Searching on past the mask keeps a value such as "*" from matching inside it forever.
  for (std::size_t at = text.find(secretValue); at != std::string::npos;
       at = text.find(secretValue, at + kSecretMask.size())) {
    text.replace(at, secretValue.size(), kSecretMask);
  }
  return text;
}

}  // namespace Cvar
