/*
 * Keeps one heap-allocated record per cvar name and serves it through two interfaces: the Cvar
 * namespace, used by typed proxies, and the Cvar_ functions, which hand out cvar_t views. A new
 * text passes through SetRoutine, which checks the flags, asks the proxy if there is one and
 * writes the record; UpdateView then carries it into the view. Registration, latching and the
 * cheat reset write records themselves but finish through the same view and description helpers.
 * The map, the cheat switch and the modified flags are shared without locking.
 */
#include "engine/core/CvarRegistry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/CvarCommand.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"

namespace Cvar {
namespace {

bool cheatsAllowed = true;
// The flags of all cvars changed so far, joined together. Bits stay set until ClearModifiedFlags
// removes them, so a poller can test for a kind of cvar, such as USERINFO, without walking the
// map.
int modifiedFlags = 0;
// Created on first use, so that cvars constructed during static initialisation in any order can
// register; only ReleaseRegistry destroys it.
CvarMap* registry = nullptr;

// The caller owns the array and must release it with delete[], as ReplaceString and FreeString do.
char* CopyString(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The slot may be null. Pointers to the old text die here, so a string read from a view must not
// be kept across a change of its cvar.
void ReplaceString(char*& slot, const std::string& text) {
  delete[] slot;
  slot = CopyString(text);
}

void FreeString(char*& slot) {
  delete[] slot;
  slot = nullptr;
}

bool IsSecretRecord(const CvarRecord& record) { return (record.flags & SECRET) != 0; }

// A value as listings and descriptions may show it.
std::string Shown(const CvarRecord& record, std::string_view value) {
  return IsSecretRecord(record) ? std::string(kSecretMask) : std::string(value);
}

// A proxy's refusal may quote the text it refused, so for a secret cvar that text has to be taken
// out of the message before it is logged.
std::string Hidden(const CvarRecord& record, std::string text, std::string_view value) {
  return IsSecretRecord(record) ? HideSecretValue(std::move(text), value) : text;
}

// The description of a proxied cvar, from the proxy's own description text.
void SetDescription(const std::string& name, CvarRecord& record, const std::string& proxyText) {
  // Shows record.value as it is at this moment, so callers assign a new value first; the latching
  // path leaves the old one there on purpose.
  record.description = Str::Format("\"%s^*\" - %s", Shown(record, record.value), proxyText);
  Cmd::ChangeDescription(name, "cvar - " + record.description);
}

// The description of a cvar without proxy follows its C view.
void RefreshPlainDescription(const std::string& name, CvarRecord& record) {
  // With a proxy, SetDescription is responsible for the text, and this would overwrite the type
  // and explanation.
  if (record.proxy != nullptr) return;
  const cvar_t& view = record.view;
  if ((record.flags & LATCH_LEGACY) && view.latchedString != nullptr) {
    record.description = Str::Format("\"%s^*\" - latched value \"%s^*\"",
                                     Shown(record, view.string), Shown(record, view.latchedString));
  } else {
    record.description = Str::Format("\"%s^*\"", Shown(record, record.value));
  }
  Cmd::ChangeDescription(name, record.description);
}

void RecomputeNumbers(cvar_t& view) {
  // Text that does not start with a number gives 0. The two fields are parsed separately: "1.9"
  // gives 1.9 and 1, while "1e3" gives 1000 and 1.
  view.value = static_cast<float>(std::strtod(view.string, nullptr));
  long integer = std::strtol(view.string, nullptr, 10);
  // Where long has 64 bits, a text such as "3000000000" would not fit an int; it becomes INT_MAX.
  view.integer = static_cast<int>(std::clamp<long>(integer, INT_MIN, INT_MAX));
}

void MarkViewChanged(const std::string& name, CvarRecord& record) {
  record.view.modified = 1;
  RecomputeNumbers(record.view);
  modifiedFlags |= record.flags;
  RefreshPlainDescription(name, record);
}

// Registration and user-cvar creation.
void InitView(const std::string& name, CvarRecord& record) {
  cvar_t& view = record.view;
  // Copied once and then kept, so the name pointer in the view survives later registrations.
  if (view.name == nullptr) view.name = CopyString(name);
  ReplaceString(view.resetString, record.resetValue);
  view.flags = record.flags;
  // Registering again is the moment a pending LATCH_LEGACY value takes effect. The array changes
  // owner from latchedString to string, so the old slot is nulled to avoid freeing it twice.
  if ((record.flags & LATCH_LEGACY) && view.latchedString != nullptr) {
    delete[] view.string;
    view.string = view.latchedString;
    view.latchedString = nullptr;
  } else if (view.string != nullptr && Str::IsIEqual(view.string, record.value)) {
    RecomputeNumbers(view);
    RefreshPlainDescription(name, record);
    return;
  } else {
    ReplaceString(view.string, record.value);
  }
  MarkViewChanged(name, record);
}

// After every change of record.value. Text that differs only in letter case leaves the C view (and
// its modified mark) alone.
void UpdateView(const std::string& name, CvarRecord& record) {
  cvar_t& view = record.view;
  bool sameText = view.string != nullptr && Str::IsIEqual(view.string, record.value);
  if (sameText) {
    // Asking for the text already in force cancels a pending change.
    if (record.flags & LATCH_LEGACY) FreeString(view.latchedString);
    RecomputeNumbers(view);
    RefreshPlainDescription(name, record);
    return;
  }
  if ((record.flags & LATCH_LEGACY) && view.string != nullptr) {
    Log::Notice("The change to %s will take effect after restart.", name);
    // The live string stays as it is until the next registration. With "1" in force, setting "2"
    // leaves string at "1" and puts "2" in latchedString, while record.value already holds "2".
    ReplaceString(view.latchedString, record.value);
  } else {
    ReplaceString(view.string, record.value);
  }
  MarkViewChanged(name, record);
}

void NoticeBadDefault(const std::string& name, const CvarRecord& record,
                      const std::string& reason) {
  Log::Notice("Default value '%s' is not correct for cvar '%s': %s",
              Shown(record, record.resetValue), name, Hidden(record, reason, record.resetValue));
}

// A typed cvar registering over an existing record takes its text, or its default when it refuses
// the text. The record then holds the default too, so that it never disagrees with the proxy.
void AdoptExistingValue(const std::string& name, CvarRecord& record) {
  OnValueChangedResult result = record.proxy->OnValueChanged(record.value);
  if (result.success) {
    SetDescription(name, record, result.description);
    return;
  }
  result = record.proxy->OnValueChanged(record.resetValue);
  if (!result.success) {
    NoticeBadDefault(name, record, result.description);
    return;
  }
  record.value = record.resetValue;
  SetDescription(name, record, result.description);
}

// The name's command, unless something other than a cvar holds the name.
void RemoveCvarCommand(std::string_view name) {
  Cmd::CommandMap& commands = Cmd::GetCommandMap();
  auto it = commands.find(name);
  // Comparing with the single cvar command object leaves alone a command of another kind that uses
  // the same name.
  if (it != commands.end() && it->second.cmd == &GetCvarCommand()) commands.erase(it);
}

// Frees the four strings the view owns, then the record containing the view, so pointers obtained
// from Cvar_FindVar end here as well.
void DeleteRecord(CvarRecord* record) {
  cvar_t& view = record->view;
  for (char** text : {&view.name, &view.string, &view.resetString, &view.latchedString}) {
    FreeString(*text);
  }
  delete record;
}

// A lookup does not bring back a released registry: module cvars detach themselves while static
// destructors run, after the pedantic shutdown.
CvarRecord* Find(std::string_view name) {
  if (registry == nullptr) return nullptr;
  auto it = registry->find(name);
  return it == registry->end() ? nullptr : it->second;
}

void CreateUserCvar(const std::string& name, const std::string& value) {
  auto* record = new CvarRecord();
  record->value = value;
  record->resetValue = value;
  record->flags = USER_CREATED;
  record->description = "user created";
  GetCvarMap().emplace(name, record);
  // The command has to exist before InitView runs, because InitView goes on to change that
  // command's description to the quoted value.
  Cmd::AddCommand(name, GetCvarCommand(), "cvar - user created");
  InitView(name, *record);
}

// NO respects READ_ONLY and INIT_ONLY; the other two pass over them. WITH_NOTICE also logs when
// the cvar had neither flag, so the force was not needed. CHEAT holds for all three.
enum class Force { NO, SILENT, WITH_NOTICE };

void SetRoutine(const std::string& name, const std::string& value, Force force) {
  CvarRecord* record = Find(name);
  if (record == nullptr) {
    if (!IsValidCvarName(name)) {
      Log::Notice("Invalid cvar name '%s'", name);
    } else {
      CreateUserCvar(name, value);
    }
    return;
  }

  // The protections belong to registered cvars. A user-created one, including a cvar whose owner
  // has unregistered, can be set freely until it is registered again.
  if (!(record->flags & USER_CREATED)) {
    if ((record->flags & READ_ONLY) && force == Force::NO) {
      Log::Notice("%s is read only.", name);
      return;
    }
    if ((record->flags & INIT_ONLY) && force == Force::NO) {
      Log::Notice("%s can only be set at program initalization.", name);
      return;
    }
    if (force == Force::WITH_NOTICE && !(record->flags & (READ_ONLY | INIT_ONLY))) {
      Log::Notice("SetValueForce called on non-ROM cvar '%s'", name);
    }
    if ((record->flags & CHEAT) && !cheatsAllowed) {
      Log::Notice("%s is cheat-protected.", name);
      return;
    }
  }

  if (record->flags & ARCHIVE_WHEN_SET) record->flags |= ARCHIVED;

  if (record->proxy == nullptr) {
    record->value = value;
    UpdateView(name, *record);
    return;
  }

  // This call both tests and stores: on success the proxy already holds the new value. The
  // latching path below therefore has to put the old one back.
  OnValueChangedResult result = record->proxy->OnValueChanged(value);
  if (!result.success) {
    Log::Notice("Value '%s^*' is not valid for cvar %s: %s", Shown(*record, value), name,
                Hidden(*record, result.description, value));
    return;
  }
  // Takes effect at once unless the cvar is latching. For a latching cvar, setting the value
  // already in force drops the pending one.
  if (!(record->flags & LATCHING) || value == record->value) {
    record->hasLatched = false;
    record->latchedValue.clear();
    record->value = value;
    SetDescription(name, *record, result.description);
    UpdateView(name, *record);
    return;
  }

  // The description came from the accepted new value, but record.value is still the old one, so
  // the text reads "1^*" first and ends with latched value "2^*".
  SetDescription(
      name, *record,
      Str::Format("%s - latched value \"%s^*\"", result.description, Shown(*record, value)));
  // Gives the proxy its old value again after the test above. That value was in force until now,
  // so a refusal is treated as a fatal error.
  if (!record->proxy->OnValueChanged(record->value).success) {
    Sys::Error("error testing new value for latched cvar %s", name);
  }
  Log::Notice("The change to %s will take effect after restart.", name);
  record->latchedValue = value;
  record->hasLatched = true;
}

}  // namespace

bool CvarProxy::Register(std::string description) {
  return Cvar::Register(this, name_, std::move(description), flags_, defaultValue_);
}

void CvarProxy::SetValue(std::string value) { Cvar::SetValue(name_, value); }

// Unlike Find, this creates the map when there is none, also after ReleaseRegistry.
CvarMap& GetCvarMap() {
  if (registry == nullptr) registry = new CvarMap(Cmd::MakeNameMap<CvarRecord*>());
  return *registry;
}

bool IsValidCvarName(std::string_view name) {
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A new name gets a record and a command. An existing record without a proxy is taken over: it
// keeps its value where the rules below allow, and gets the new default and flags. Two proxies for
// one name are refused.
bool Register(CvarProxy* proxy, const std::string& name, std::string description, int flags,
              const std::string& defaultValue) {
  CvarRecord* record = Find(name);
  if (record != nullptr) {
    // A plain registration of a typed cvar's name must not cut the typed object off its value.
    if (proxy == nullptr && record->proxy != nullptr) return true;
    if (proxy != nullptr && record->proxy != nullptr) {
      Log::Warn("Cvar %s cannot be registered twice", name);
      return false;
    }
    // Saved so that the catch block can put the record back if the proxy throws while checking the
    // value.
    const int flagsBefore = record->flags;
    const std::string valueBefore = record->value;
    const std::string resetBefore = record->resetValue;
    const std::string descriptionBefore = record->description;
    record->proxy = proxy;
    // Flags gained earlier, such as ARCHIVED from "seta", are kept. Dropping USER_CREATED makes
    // the protections in SetRoutine apply from now on.
    record->flags = flags | (record->flags & ~USER_CREATED);
    // A value set before registration was not subject to these protections, so it gives way to the
    // default here.
    if ((flags & READ_ONLY) || ((flags & CHEAT) && !cheatsAllowed)) record->value = defaultValue;
    record->resetValue = defaultValue;
    record->description.clear();
    try {
      if (proxy != nullptr) AdoptExistingValue(name, *record);
    } catch (...) {
      // A proxy whose check of the value failed (a module's call that dropped) is not kept: its
      // owner does not count it as registered and will not unregister it.
      record->proxy = nullptr;
      record->flags = flagsBefore;
      record->value = valueBefore;
      record->resetValue = resetBefore;
      record->description = descriptionBefore;
      throw;
    }
  } else {
    if (!IsValidCvarName(name)) {
      Log::Notice("Invalid cvar name '%s'", name);
      return false;
    }
    record = new CvarRecord();
    record->value = defaultValue;
    record->resetValue = defaultValue;
    record->flags = flags;
    record->proxy = proxy;
    // The proxy is not asked about the default: a typed cvar already holds it from its
    // constructor.
    record->description = Str::Format("\"%s^*\" - %s", Shown(*record, defaultValue), description);
    GetCvarMap().emplace(name, record);
    Cmd::AddCommand(name, GetCvarCommand(), "cvar - " + record->description);
  }
  InitView(name, *record);
  return true;
}

void SetValue(const std::string& name, const std::string& value) {
  SetRoutine(name, value, Force::NO);
}

void SetValueForce(const std::string& name, const std::string& value) {
  SetRoutine(name, value, Force::WITH_NOTICE);
}

// Gives the last accepted text, or an empty string for an unknown name. For a LATCH_LEGACY cvar
// without a proxy that can be a pending value, where Cvar_VariableString still gives the live one.
std::string GetValue(std::string_view name) {
  CvarRecord* record = Find(name);
  return record != nullptr ? record->value : std::string();
}

bool AddFlags(const std::string& name, int flags) {
  CvarRecord* record = Find(name);
  if (record == nullptr) return false;
  // Only the archive bits are dropped for a temporary cvar; other flags in the same call are still
  // added.
  if ((record->flags & TEMPORARY) && (flags & kArchiveBits)) {
    Log::Notice("Cvar '%s' is temporary and will not be archived", name);
    flags &= ~kArchiveBits;
  }
  record->flags |= flags;
  modifiedFlags |= flags;
  return true;
}

bool ClearFlags(const std::string& name, int flags) {
  CvarRecord* record = Find(name);
  if (record == nullptr) return false;
  record->flags &= ~flags;
  // Removing a flag counts as a change too, so whoever polls for that flag learns that a cvar has
  // left the set.
  modifiedFlags |= flags;
  return true;
}

// The first call makes the cvar latching; this and later calls put a pending value into force. The
// owner calls it at the point where a change may take effect. A cvar without a registered proxy is
// a fatal error.
void Latch(CvarProxy& proxy) {
  const std::string& name = proxy.Name();
  CvarRecord* record = Find(name);
  if (record == nullptr || record->proxy == nullptr) Sys::Error("cvar %s not registered", name);
  record->flags |= LATCHING;
  if (!record->hasLatched) return;

  modifiedFlags |= record->flags;
  record->value = std::move(record->latchedValue);
  record->latchedValue.clear();
  record->hasLatched = false;
  UpdateView(name, *record);
  OnValueChangedResult result = record->proxy->OnValueChanged(record->value);
  if (result.success) {
    SetDescription(name, *record, result.description);
  } else {
    Log::Warn("BUG: failed setting cvar %s to latched value", name);
  }
}

// The record, its value and its command stay, so a later registration under the same name picks
// the value up again. Only the link to the proxy goes, before the owner can be destroyed.
void Unregister(const std::string& name) {
  CvarRecord* record = Find(name);
  if (record == nullptr) return;
  record->proxy = nullptr;
  record->flags |= USER_CREATED;
}

void SetCheatsAllowed(bool allowed) {
  cheatsAllowed = allowed;
  if (allowed) return;
  // Collected first: a proxy's callback may register further cvars while the resets run.
  std::vector<std::pair<std::string, CvarRecord*>> cheats;
  for (const auto& [name, record] : GetCvarMap()) {
    if ((record->flags & CHEAT) && record->value != record->resetValue)
      cheats.emplace_back(name, record);
  }
  // Written directly, not through SetRoutine, which would refuse these cvars now that cheats are
  // off.
  for (auto& [name, record] : cheats) {
    record->value = record->resetValue;
    UpdateView(name, *record);
    if (record->proxy == nullptr) continue;
    OnValueChangedResult result = record->proxy->OnValueChanged(record->resetValue);
    if (result.success) {
      SetDescription(name, *record, result.description);
    } else {
      NoticeBadDefault(name, *record, result.description);
    }
  }
}

std::string SerializeArchivedCvars() {
  std::string text;
  for (const auto& [name, record] : GetCvarMap()) {
    if (!(record->flags & ARCHIVED) || (record->flags & TEMPORARY)) continue;
    // A pending value is what the user asked for last, so it is what the next run starts with.
    std::string value = record->view.latchedString != nullptr
                            ? std::string(record->view.latchedString)
                        : record->hasLatched ? record->latchedValue
                                             : record->value;
    text += Str::Format("seta %s %s\n", Cmd::Escape(name), Cmd::Escape(value));
  }
  return text;
}

void ReleaseCvar(std::string_view name) {
  if (registry == nullptr) return;
  auto it = registry->find(name);
  if (it == registry->end()) return;
  // The command goes first, while the map's key is still there to name it; the entry is erased
  // last.
  RemoveCvarCommand(it->first);
  DeleteRecord(it->second);
  registry->erase(it);
}

void ReleaseRegistry() {
  if (registry == nullptr) return;
  for (const auto& [name, record] : *registry) {
    RemoveCvarCommand(name);
    DeleteRecord(record);
  }
  // The loop freed the records but left their pointers in the map, so the map must go at once. The
  // null pointer then makes later lookups find nothing.
  delete registry;
  registry = nullptr;
}

int GetModifiedFlags() { return modifiedFlags; }

void AddModifiedFlags(int flags) { modifiedFlags |= flags; }

void ClearModifiedFlags(int flags) { modifiedFlags &= ~flags; }

}  // namespace Cvar

cvar_t* Cvar_Get(const char* name, const char* value, int flags) {
  // A null value counts as empty text. When a typed cvar already has the name, its value and flags
  // stay and its view is returned; null comes back only for an invalid name.
  if (!Cvar::Register(nullptr, name, "--", flags, value != nullptr ? value : "")) return nullptr;
  return Cvar_FindVar(name);
}

// The view lives inside the heap record, so its address stays the same through value changes and
// new registrations until the cvar is released.
cvar_t* Cvar_FindVar(const char* name) {
  Cvar::CvarRecord* record = Cvar::Find(name);
  return record != nullptr ? &record->view : nullptr;
}

void Cvar_Set(const char* name, const char* value) {
  if (value == nullptr) {
    Cvar_Reset(name);
    return;
  }
  // Passes over READ_ONLY and INIT_ONLY without a notice; a cheat-protected cvar is still refused
  // while cheats are off.
  Cvar::SetRoutine(name, value, Cvar::Force::SILENT);
}

void Cvar_Reset(const char* name) {
  cvar_t* view = Cvar_FindVar(name);
  if (view == nullptr) return;
  std::string resetValue = view->resetString;
  Cvar_Set(name, resetValue.c_str());
}

void Cvar_SetValue(const char* name, float value) {
  // Whole numbers are written without a fraction: 3.0 becomes "3" and 2.5 becomes "2.500000". The
  // range is tested first because casting a float beyond int is undefined; NaN fails the
  // comparisons and takes the other branch.
  bool whole = value >= -2147483648.0f && value < 2147483648.0f && value == std::floor(value);
  if (whole) {
    Cvar_Set(name, Str::Format("%i", static_cast<int>(value)).c_str());
  } else {
    Cvar_Set(name, Str::Format("%f", value).c_str());
  }
}

// The text in force, owned by the view; the pointer is good until the cvar changes.
const char* Cvar_VariableString(const char* name) {
  cvar_t* view = Cvar_FindVar(name);
  return view != nullptr ? view->string : "";
}

float Cvar_VariableValue(const char* name) {
  cvar_t* view = Cvar_FindVar(name);
  return view != nullptr ? view->value : 0.0f;
}

// Collects the cvars that carry at least one bit of the mask. The result is a static buffer that
// the next call overwrites, so a caller needing it longer must copy it.
const char* Cvar_BuildInfoString(int mask, bool big) {
  static char info[kBigInfoString];
  info[0] = '\0';
  for (const auto& [name, record] : Cvar::GetCvarMap()) {
    if (record->flags & mask) Info_SetValueForKey(info, name.c_str(), record->value.c_str(), big);
  }
  return info;
}
