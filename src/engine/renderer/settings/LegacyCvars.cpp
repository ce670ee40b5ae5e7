/*
 * Defines the cvar pointers and a table of their settings from the one list in the header, so the
 * two can't drift apart. R_RegisterLegacyCvars walks the table in list order, fills each pointer
 * and at once passes a ranged cvar to Cvar_CheckRange, which writes corrections through
 * SetCorrected.
 */
#include "engine/renderer/settings/LegacyCvars.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/String.h"

#define R_DEFINE_LEGACY_CVAR(name, ...) cvar_t* name = nullptr;
R_LEGACY_CVARS(R_DEFINE_LEGACY_CVAR)
#undef R_DEFINE_LEGACY_CVAR

namespace {

using namespace RendererFlags;

struct LegacyCvar {
  cvar_t** slot;
  const char* name;
  const char* value;
  int flags;
  LegacyCvarRange range;
};

#define R_LEGACY_CVAR_ROW(name, value, flags, range) {&name, #name, value, flags, range},
constexpr LegacyCvar kLegacyCvars[] = {R_LEGACY_CVARS(R_LEGACY_CVAR_ROW)};
#undef R_LEGACY_CVAR_ROW

// Sets a corrected value even on a latched cvar, which would otherwise keep the bad one until the
// next start.
void SetCorrected(cvar_t* cvar, const std::string& value) {
  // Remembered before the flag is cleared, so that a cvar without the latch doesn't gain one.
  bool latched = (cvar->flags & Cvar::LATCH_LEGACY) != 0;
  if (latched) Cvar::ClearFlags(cvar->name, Cvar::LATCH_LEGACY);
  Cvar_Set(cvar->name, value.c_str());
  if (latched) Cvar::AddFlags(cvar->name, Cvar::LATCH_LEGACY);
}

}  // namespace

void R_RegisterLegacyCvars() {
  for (const LegacyCvar& cvar : kLegacyCvars) {
    *cvar.slot = Cvar_Get(cvar.name, cvar.value, cvar.flags);
    if (cvar.range.checked) {
      Cvar_CheckRange(*cvar.slot, cvar.range.integral, cvar.range.min, cvar.range.max);
    }
  }
}

void Cvar_CheckRange(cvar_t* cvar, bool integral, float min, float max) {
  // Wholeness comes first, and the bounds then test the value the correction left. If 7.5 has the
  // integer 7, a range of 0 to 6 warns twice and ends at 6.
  if (integral && cvar->value != float(cvar->integer)) {
    Log::Warn("cvar '%s' must be integral (%f)", cvar->name, cvar->value);
    SetCorrected(cvar, Str::Format("%d", cvar->integer));
  }
  if (cvar->value < min) {
    Log::Warn("cvar '%s' out of range (%g < %g)", cvar->name, cvar->value, min);
    SetCorrected(cvar, Str::Format("%f", min));
  } else if (cvar->value > max) {
    Log::Warn("cvar '%s' out of range (%g > %g)", cvar->name, cvar->value, max);
    SetCorrected(cvar, Str::Format("%f", max));
  }
}
