/*
 * Finds the candidates for the word being completed on a console line. CompleteArgument either
 * matches command names itself or passes the request to the command's own Complete, which can use
 * the other functions here. The name lists end in SortAndFoldCandidates, which reduces long dotted
 * names to their next level.
 */
#include "engine/core/Completion.h"

#include <algorithm>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Cmd {
namespace {

const Log::Logger& CommandLog() {
  static const auto* logger = new Log::Logger("common.commands", "", Log::Level::WARNING);
  return *logger;
}

std::size_t CommonBeginning(const std::string& a, const std::string& b) {
  auto [endA, endB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return std::size_t(endA - a.begin());
}

}  // namespace

CompletionResult CompleteArgument(const Args& args, int argNum) {
  const Log::Logger& log = CommandLog();
  // The test spares joining and masking the line when debug output is off. The line may hold a
  // password, hence the mask.
  if (log.Enabled(Log::Level::DEBUG)) {
    log.Debug("Completing argument %i of '%s'", argNum, Cvar::MaskSecrets(args.Join()));
  }
  if (args.Argc() == 0) return {};
  if (argNum < 1) return CompleteCommandNames(args.Argv(0));

  CommandMap& map = GetCommandMap();
  auto it = map.find(args.Argv(0));
  if (it == map.end()) return {};
  // An argNum equal to Argc() is fine: Argv then returns the empty string, which serves as the
  // prefix.
  return it->second.cmd->Complete(argNum, args, args.Argv(argNum));
}

CompletionResult CompleteCommandNames(std::string_view prefix) {
  CompletionResult result;
  for (const auto& [name, record] : GetCommandMap()) {
    if (Str::IsIPrefix(prefix, name)) result.emplace_back(name, record.description);
  }
  SortAndFoldCandidates(result);
  return result;
}

CompletionResult CompleteCvarNames(std::string_view prefix) {
  CompletionResult result;
  for (const auto& [name, record] : Cvar::GetCvarMap()) {
    if (!Str::IsIPrefix(prefix, name)) continue;
    bool secret = (record->flags & Cvar::SECRET) != 0;
    result.emplace_back(name, secret ? std::string(Cvar::kSecretMask) : record->value);
  }
  SortAndFoldCandidates(result);
  return result;
}

void AddToCompletion(CompletionResult& result, std::string_view prefix,
                     std::span<const CompletionOption> options) {
  // Keeps what result already holds and the order of the table; nothing is sorted or folded here.
  for (const CompletionOption& option : options) {
    if (Str::IsIPrefix(prefix, option.candidate)) {
      result.emplace_back(option.candidate, option.description);
    }
  }
}

void SortAndFoldCandidates(CompletionResult& result) {
  std::sort(result.begin(), result.end());
  if (result.empty()) return;
  // In sorted order, whatever the first and last names share is shared by all those between them.
  const std::size_t common = CommonBeginning(result.front().first, result.back().first);

  CompletionResult folded;
  for (std::size_t i = 0; i < result.size();) {
    const std::string& candidate = result[i].first;
    // The search starts behind the common part. With "ui.a.x", "ui.a.y" and "ui.b" that part is
    // "ui.", so the first segment is "ui.a.", which folds two names, and "ui.b" stays whole.
    std::size_t separator = candidate.find_first_of("._", common);
    std::size_t next = i + 1;
    if (separator != std::string::npos) {
      // Sorting has put names with the same segment side by side, so the scan can stop at the
      // first mismatch.
      std::string_view segment(candidate.data(), separator + 1);
      while (next < result.size() && Str::IsPrefix(segment, result[next].first)) ++next;
    }
    if (next > i + 1) {
      folded.emplace_back(candidate.substr(0, separator + 1), "");
    } else {
      // A name alone in its segment keeps its full text and description.
      folded.push_back(std::move(result[i]));
    }
    i = next;
  }
  result = std::move(folded);
}

}  // namespace Cmd
