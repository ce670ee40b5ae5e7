// Bounds the expansion of aliases, command files and cvar texts.
//
// An alias, "exec", "preset", "vstr" or "if" does not run its text itself: it queues the text in
// front of the buffer. A text that expands its own name again would therefore queue itself forever,
// and the buffer, which runs until it is empty, would never end. So every buffer entry carries the
// chain of expansions it came from (innermost first), and a command about to expand a name that is
// already on the running entry's chain refuses. Two calls in a row ("a; a") are siblings, not
// nested, and both run. Text queued later by other means ("delay", the consoles, key bindings)
// starts a chain of its own, so re-invocation in a later frame keeps working.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Cmd {

enum class ExpansionKind {
  ALIAS,
  HOME_FILE,  // "exec": names on disk are case-sensitive
  PAK_FILE,   // "preset"
  CVAR_TEXT,  // "vstr" and the cvar-named parts of "if"
};

// One link of a chain; immutable, shared by every entry queued from it.
struct Expansion {
  ExpansionKind kind;
  std::string name;
  std::shared_ptr<const Expansion> outer;
};
using ExpansionChain = std::shared_ptr<const Expansion>;

// The chain of the buffered command that is running; null at top level.
const ExpansionChain& CurrentExpansion();

// True when (kind, name) is on the current chain. Alias, cvar and packaged file names ignore ASCII
// case, home-path file names do not.
bool IsExpanding(ExpansionKind kind, std::string_view name);

// Makes a chain current for its lifetime, then puts the previous one back (also when a drop
// passes through). Text queued at the front of the buffer meanwhile carries the chain.
class ExpansionScope {
 public:
  explicit ExpansionScope(ExpansionChain chain);
  // The current chain with (kind, name) as its new innermost link.
  ExpansionScope(ExpansionKind kind, std::string name);
  ~ExpansionScope();
  ExpansionScope(const ExpansionScope&) = delete;
  ExpansionScope& operator=(const ExpansionScope&) = delete;

 private:
  ExpansionChain previous_;
};

}  // namespace Cmd
