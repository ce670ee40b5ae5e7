// Driver workarounds: one bool cvar each (all on by default), latched at window start-up, and the
// pure tests that tell whether a driver needs one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Cvar.h"

namespace Workaround {

extern Cvar::Cvar<bool> amdAdrenalinDisableBindlessTexture;
extern Cvar::Cvar<bool> amdOglpDisableBindlessTexture;
extern Cvar::Cvar<bool> mesaAtiRv300DisableRgba16Blend;
extern Cvar::Cvar<bool> mesaAtiRv300UseFloatVertex;
extern Cvar::Cvar<bool> mesaAtiRv600DisableHyperZ;
extern Cvar::Cvar<bool> mesaBroadcomVc4UseFloatVertex;
extern Cvar::Cvar<bool> mesaForceS3tc;
extern Cvar::Cvar<bool> mesaIntelGma3ForceFragmentShader;
extern Cvar::Cvar<bool> mesaIntelGma3StubOcclusionQuery;
extern Cvar::Cvar<bool> mesaV241DisableBindlessTexture;
extern Cvar::Cvar<bool> nvidiaV340DisableTextureGather;
extern Cvar::Cvar<bool> missingArbFboUseExtFbo;
extern Cvar::Cvar<bool> intelUseFirstProvokingVertex;

// Takes pending changes of all thirteen into use.
void LatchAll();

// "Mesa 24.1.0" to "Mesa 24.1.6" and "Mesa 24.2.0" (patch compared as a prefix), as the version
// names it; nothing for other versions.
std::optional<std::string> BuggyBindlessMesaVersion(std::string_view version);
// The 340 series of Nvidia's driver.
bool IsNvidia340Driver(std::string_view version);
// The ATI RV3xx chip whose half-float vertices are slow under Mesa ("ATI R300", or "unknown ATI
// RV3xx" for an R300-class chip with 64 ALU instructions); nothing for other hardware.
std::optional<std::string> SlowHalfFloatAtiChip(std::string_view renderer, int hardwareType,
                                                int maxAluInstructions);
// The R600-family card ("AMD RV630") that Mesa's Hyper-Z breaks; nothing for other cards.
std::optional<std::string> HyperZBrokenCard(std::string_view renderer);

}  // namespace Workaround
