/*
 * Keeps the current expansion chain in one shared pointer, which scopes swap on entry and exit and
 * IsExpanding walks outwards.
 */
#include "engine/core/Expansion.h"

#include <utility>

#include "engine/core/String.h"

namespace Cmd {
namespace {

ExpansionChain& Current() {
  // Never freed, so it stays valid during static destruction.
  static auto* current = new ExpansionChain();
  return *current;
}

bool SameName(ExpansionKind kind, std::string_view a, std::string_view b) {
  return kind == ExpansionKind::HOME_FILE ? a == b : Str::IsIEqual(a, b);
}

}  // namespace

const ExpansionChain& CurrentExpansion() { return Current(); }

bool IsExpanding(ExpansionKind kind, std::string_view name) {
  for (const Expansion* link = Current().get(); link != nullptr; link = link->outer.get()) {
    if (link->kind == kind && SameName(kind, link->name, name)) return true;
  }
  return false;
}

ExpansionScope::ExpansionScope(ExpansionChain chain) : previous_(std::move(Current())) {
  Current() = std::move(chain);
}

// The new link copies Current() as its outer link before the delegated constructor moves it into
// previous_.
ExpansionScope::ExpansionScope(ExpansionKind kind, std::string name)
    : ExpansionScope(
          std::make_shared<const Expansion>(Expansion{kind, std::move(name), Current()})) {}

ExpansionScope::~ExpansionScope() { Current() = std::move(previous_); }

}  // namespace Cmd
