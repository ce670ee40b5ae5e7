/*
 * Defines the workaround switches and recognises the affected drivers and chips from strings the
 * GL reports. The tests read neither the cvars nor any global state, so a caller has to combine a
 * test's answer with the matching switch itself. Where a test returns text, it is a short name put
 * together here and not the driver's full string. LatchAll handles the switches as one group
 * through a private list.
 */
#include "engine/renderer/gl/Workarounds.h"

#include "engine/core/String.h"
#include "engine/renderer/gl/GLConfig.h"

namespace Workaround {

Cvar::Cvar<bool> amdAdrenalinDisableBindlessTexture(
    "workaround.glDriver.amd.adrenalin.disableBindlessTexture",
    "Disable ARB_bindless_texture on AMD Adrenalin driver", Cvar::NONE, true);
Cvar::Cvar<bool> amdOglpDisableBindlessTexture(
    "workaround.glDriver.amd.oglp.disableBindlessTexture",
    "Disable ARB_bindless_texture on AMD OGLP driver", Cvar::NONE, true);
Cvar::Cvar<bool> mesaAtiRv300DisableRgba16Blend(
    "workaround.glDriver.mesa.ati.rv300.disableRgba16Blend",
    "Disable misdetected RGBA16 on Mesa driver on RV300 hardware", Cvar::NONE, true);
Cvar::Cvar<bool> mesaAtiRv300UseFloatVertex(
    "workaround.glDriver.mesa.ati.rv300.useFloatVertex",
    "Use float vertex instead of supported-but-slower half-float vertex on Mesa driver on ATI "
    "RV300 hardware",
    Cvar::NONE, true);
Cvar::Cvar<bool> mesaAtiRv600DisableHyperZ("workaround.glDriver.mesa.ati.rv600.disableHyperZ",
                                           "Disable Hyper-Z on Mesa driver on RV600 hardware",
                                           Cvar::NONE, true);
Cvar::Cvar<bool> mesaBroadcomVc4UseFloatVertex(
    "workaround.glDriver.mesa.broadcom.vc4.useFloatVertex",
    "Use float vertex instead of supported-but-slower half-float vertex on Mesa driver on "
    "Broadcom VC4 hardware",
    Cvar::NONE, true);
Cvar::Cvar<bool> mesaForceS3tc("workaround.glDriver.mesa.forceS3tc",
                               "Enable S3TC on Mesa even when libtxc-dxtn is not available",
                               Cvar::NONE, true);
Cvar::Cvar<bool> mesaIntelGma3ForceFragmentShader(
    "workaround.glDriver.mesa.intel.gma3.forceFragmentShader",
    "Force fragment shader on Intel GMA Gen 3 hardware", Cvar::NONE, true);
Cvar::Cvar<bool> mesaIntelGma3StubOcclusionQuery(
    "workaround.glDriver.mesa.intel.gma3.stubOcclusionQuery",
    "stub out occlusion query on Intel GMA Gen 3 hardware", Cvar::NONE, true);
Cvar::Cvar<bool> mesaV241DisableBindlessTexture(
    "workaround.glDriver.mesa.v241.disableBindlessTexture",
    "Disable ARB_bindless_texture on Mesa 24.1 driver", Cvar::NONE, true);
Cvar::Cvar<bool> nvidiaV340DisableTextureGather(
    "workaround.glDriver.nvidia.v340.disableTextureGather",
    "Disable ARB_texture_gather on Nvidia 340 driver", Cvar::NONE, true);
Cvar::Cvar<bool> missingArbFboUseExtFbo(
    "workaround.glExtension.missingArbFbo.useExtFbo",
    "Use EXT_framebuffer_object and EXT_framebuffer_blit when ARB_framebuffer_object is not "
    "available",
    Cvar::NONE, true);
Cvar::Cvar<bool> intelUseFirstProvokingVertex(
    "workaround.glHardware.intel.useFirstProvokinVertex",
    "Use first provoking vertex on Intel hardware supporting ARB_provoking_vertex", Cvar::NONE,
    true);

namespace {

// LatchAll walks only this list, so a new workaround cvar has to be entered here as well as
// defined above and declared in the header.
Cvar::Cvar<bool>* const kAll[] = {
    &amdAdrenalinDisableBindlessTexture,
    &amdOglpDisableBindlessTexture,
    &mesaAtiRv300DisableRgba16Blend,
    &mesaAtiRv300UseFloatVertex,
    &mesaAtiRv600DisableHyperZ,
    &mesaBroadcomVc4UseFloatVertex,
    &mesaForceS3tc,
    &mesaIntelGma3ForceFragmentShader,
    &mesaIntelGma3StubOcclusionQuery,
    &mesaV241DisableBindlessTexture,
    &nvidiaV340DisableTextureGather,
    &missingArbFboUseExtFbo,
    &intelUseFirstProvokingVertex,
};
// Stops the build when an entry is added or dropped without the count being changed with it.
static_assert(std::size(kAll) == 13);

// Position of needle in text, letters compared without case; npos when absent.
std::size_t FindI(std::string_view text, std::string_view needle) {
  // Adding to at, rather than subtracting the sizes, avoids unsigned wrap-around when needle is
  // the longer: with 3 letters of text and 9 of needle, 9 <= 3 fails at once and npos is returned.
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    if (Str::IsIEqual(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

void LatchAll() {
  for (Cvar::Cvar<bool>* cvar : kAll) Cvar::Latch(*cvar);
}

// Looks at the three characters after "Mesa 24.". For "4.6 Mesa 24.1.3-1" these are "1." and '3',
// which gives "Mesa 24.1.3"; for "Mesa 24.10.1" the minor reads "10" and matches nothing.
std::optional<std::string> BuggyBindlessMesaVersion(std::string_view version) {
  constexpr std::string_view kMesa24 = "Mesa 24.";
  std::size_t at = FindI(version, kMesa24);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = version.substr(at + kMesa24.size());
  // Two characters of minor and one of patch are needed; a shorter rest would make rest[2] read
  // past the end.
  if (rest.size() < 3) return std::nullopt;
  std::string_view minor = rest.substr(0, 2);
  char patch = rest[2];
  bool buggy = (minor == "1." && patch >= '0' && patch <= '6') || (minor == "2." && patch == '0');
  if (!buggy) return std::nullopt;
  // Built from the constant, so the result is spelt the same whatever the letter case in the
  // version string.
  return Str::Format("%s%s%c", kMesa24, minor, patch);
}

// The leading space and the closing dot tie the match to the major number, as in "3.3.0 NVIDIA
// 340.108".
bool IsNvidia340Driver(std::string_view version) {
  return FindI(version, " NVIDIA 340.") != std::string_view::npos;
}

// A chip named at the start of the renderer string decides alone, whatever the hardware type and
// instruction limit are.
std::optional<std::string> SlowHalfFloatAtiChip(std::string_view renderer, int hardwareType,
                                                int maxAluInstructions) {
  for (std::string_view chip : {"R300", "R350", "R360", "RV350", "RV360", "RV370", "RV380"}) {
    std::string name = Str::Format("ATI %s", chip);
    if (Str::IsPrefix(name, renderer)) return name;
  }
  constexpr int kRv3xxAluInstructions = 64;
  // For chips the list does not name, both signs are required. hardwareType is compared with
  // GLHW_R300, so the hardware class has to be settled before this is asked.
  if (hardwareType == GLHW_R300 && maxAluInstructions == kRv3xxAluInstructions) {
    return std::string("unknown ATI RV3xx");
  }
  return std::nullopt;
}

// Unlike the ATI test, the name may stand anywhere and in any letter case: "Gallium 0.4 on AMD
// RV630" gives "AMD RV630".
std::optional<std::string> HyperZBrokenCard(std::string_view renderer) {
  for (std::string_view chip : {"R600", "RV610", "RV630", "RV620", "RV635", "RV670"}) {
    std::string name = Str::Format("AMD %s", chip);
    if (FindI(renderer, name) != std::string_view::npos) return name;
  }
  return std::nullopt;
}

}  // namespace Workaround
