// The cvar registry: one record per named configuration value, held as text. Typed code binds to a
// record through a Cvar::CvarProxy (see Cvar.h), which parses and validates every new text; plain C
// code reads the record's cvar_t view.
//
// Main thread only: the registry, the records, the modified-flags mask and the cheats flag have no
// lock. Registration from static initialisation is safe in any order of units.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/NameMap.h"

// The plain view of a cvar for code written as plain functions. The strings belong to the record.
struct cvar_t {
  char* name;
  char* string;  // the value as C code sees it
  char* resetString;
  char* latchedString;  // pending value of a LATCH_LEGACY cvar, else null
  int flags;            // as at registration
  int modified;         // set on every change; C code clears it
  float value;
  int integer;
};

namespace Cvar {

enum : int {
  NONE = 0,
  ARCHIVE_WHEN_SET = 0x1,  // a set that passes the protections archives it
  USERINFO = 0x2,
  SERVERINFO = 0x4,
  SYSTEMINFO = 0x8,
  INIT_ONLY = 0x10,     // set only with force (start-up "-set")
  LATCH_LEGACY = 0x20,  // the C view keeps its text until registered again
  READ_ONLY = 0x40,     // set only with force; registration resets it to the default
  USER_CREATED = 0x80,  // no protections apply
  TEMPORARY = 0x100,    // never archived
  CHEAT = 0x200,        // refused, and reset, while cheats are not allowed
  ARCHIVED = 0x4000,    // written to the configuration archive
  LATCHING = 0x8000,    // changes wait until the owner latches again
  // Holds a password: its value is kept out of the log file, listings, descriptions and echoed
  // command lines (see CvarSecrets.h).
  SECRET = 0x10000,
};
// The flag bits whose change makes the frame save the configuration.
constexpr int kArchiveBits = ARCHIVE_WHEN_SET | ARCHIVED;

struct OnValueChangedResult {
  bool success;
  std::string description;  // on success the proxy's full description, else the reason
};

// Base of every typed binding of a cvar. The registry keeps a pointer to it, so it must outlive
// every set of its name (or be detached with Unregister). Its destructor leaves the registry alone.
class CvarProxy {
 public:
  CvarProxy(std::string name, int flags, std::string defaultValue)
      : name_(std::move(name)), flags_(flags), defaultValue_(std::move(defaultValue)) {}
  virtual ~CvarProxy() = default;
  CvarProxy(const CvarProxy&) = delete;
  CvarProxy& operator=(const CvarProxy&) = delete;

  // Parses and validates a new text; stores the parsed value when it is accepted.
  virtual OnValueChangedResult OnValueChanged(const std::string& text) = 0;

  bool Register(std::string description);
  void SetValue(std::string value);
  const std::string& Name() const { return name_; }

 protected:
  std::string name_;
  int flags_;
  std::string defaultValue_;
};

struct CvarRecord {
  std::string value;
  std::string resetValue;
  std::string latchedValue;
  bool hasLatched = false;
  int flags = 0;
  std::string description;     // secret values appear masked
  CvarProxy* proxy = nullptr;  // not owned; null for user-created and C-style cvars
  cvar_t view{};
};
using CvarMap = Cmd::NameMap<CvarRecord*>;
CvarMap& GetCvarMap();

// Every character is an ASCII letter, digit, '.' or '_' (the empty name passes).
bool IsValidCvarName(std::string_view name);

// When the proxy's check of an existing value throws, the record is left as it was and the
// exception passes on.
bool Register(CvarProxy* proxy, const std::string& name, std::string description, int flags,
              const std::string& defaultValue);
void SetValue(const std::string& name, const std::string& value);
// Set that passes read-only and init-only, with a notice when the cvar is neither.
void SetValueForce(const std::string& name, const std::string& value);
// The value text; empty when there is no such cvar.
std::string GetValue(std::string_view name);
bool AddFlags(const std::string& name, int flags);
bool ClearFlags(const std::string& name, int flags);
// Takes a pending latched value into use and turns latching on; fatal for an unregistered proxy.
void Latch(CvarProxy& proxy);
// Detaches the proxy: the cvar keeps its value and flags as a user-created cvar.
void Unregister(const std::string& name);
void SetCheatsAllowed(bool allowed);
// "seta <name> <value>" lines of every archived, non-temporary cvar.
std::string SerializeArchivedCvars();

// For the pedantic shutdown, which frees everything so that a leak checker sees what remains.
// Releasing a record frees it and its C view (every cvar_t* to it becomes invalid) and removes its
// command; typed cvar objects keep their last value. A later set starts a new record, and after
// ReleaseRegistry a new, empty registry.
void ReleaseCvar(std::string_view name);
void ReleaseRegistry();

// The flags of every changed cvar, collected until their owners clear them.
int GetModifiedFlags();
void AddModifiedFlags(int flags);
void ClearModifiedFlags(int flags);

}  // namespace Cvar

cvar_t* Cvar_Get(const char* name, const char* value, int flags);
cvar_t* Cvar_FindVar(const char* name);
// Set with force and without notice; null resets.
void Cvar_Set(const char* name, const char* value);
void Cvar_Reset(const char* name);
void Cvar_SetValue(const char* name, float value);
const char* Cvar_VariableString(const char* name);
float Cvar_VariableValue(const char* name);
// Info string of the cvars carrying any bit of mask, in a static buffer valid until the next call.
const char* Cvar_BuildInfoString(int mask, bool big);
