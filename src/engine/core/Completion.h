// Completion of a console line's last argument: command names here, later arguments by the
// command's own Complete, which builds its candidates from the helpers below (alias names in
// Alias.h, delay names in Delay.h, file names in the filesystem). Main thread only.
#pragma once

#include <span>
#include <string_view>

#include "engine/core/Command.h"

namespace Cmd {

// One entry of a fixed table of option words.
struct CompletionOption {
  const char* candidate;
  const char* description;
};

// Candidates for argument argNum of a tokenised line; argument 0 is the command name. An argNum
// at the end of the line (the cursor after a blank) completes an empty prefix.
CompletionResult CompleteArgument(const Args& args, int argNum);

// Registered command names starting with prefix (cvar and alias names among them), with their
// descriptions; sorted and folded.
CompletionResult CompleteCommandNames(std::string_view prefix);
// Cvar names starting with prefix, each with its value (secrets masked); sorted and folded.
CompletionResult CompleteCvarNames(std::string_view prefix);

// Appends the options whose candidate starts with prefix.
void AddToCompletion(CompletionResult& result, std::string_view prefix,
                     std::span<const CompletionOption> options);

// Sorts the candidates byte by byte and folds the names that share a further '.' or '_' segment
// beyond their common beginning into that segment (without description), so that dotted names
// complete level by level.
void SortAndFoldCandidates(CompletionResult& result);

}  // namespace Cmd
