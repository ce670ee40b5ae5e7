/*
 * Tells the driver and the hardware apart by matching the context's strings against tables, then
 * settles the driver and hardware classes that glConfig carries. GLimp_DetectVendors goes from
 * exact vendor names to looser tests on the renderer and version, and the first match wins.
 * GLimp_DetectVendorsAndExtensions stores its result in glConfigExt and must run before
 * GLimp_ChooseDriverClasses, which reads the hardware vendor from there. The forcing cvars act
 * only on the classes in glConfig and leave the detected vendors alone.
 */
#include "engine/renderer/gl/VendorDetection.h"

#include <array>
#include <string>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"

namespace {

using Driver = glDriverVendor_t;
using Hardware = glHardwareVendor_t;

// Compared without case to the names in GLimp_ChooseDriverClasses; a value that matches none of
// them keeps the class already set.
Cvar::Cvar<std::string> r_glForceDriver(
    "r_glForceDriver", "treat the OpenGL driver type as: 'icd' 'standalone' or 'opengl3'",
    Cvar::NONE, "");
Cvar::Cvar<std::string> r_glForceHardware("r_glForceHardware",
                                          "treat the GPU type as: 'r300' or 'generic'", Cvar::NONE,
                                          "");

struct VendorRow {
  std::string_view vendor;
  Driver driver;
  Hardware hardware;
};

// Vendor strings that settle both answers alone, compared whole and with case. "Intel" and "Intel
// Corporation" are absent because they need the renderer or version string as well.
constexpr VendorRow kKnownVendors[] = {
    {"AMD", Driver::MESA, Hardware::ATI},
    {"AMD inc.", Driver::MESA, Hardware::ATI},
    {"X.Org R300 Project", Driver::MESA, Hardware::ATI},
    {"ATI Technologies Inc.", Driver::ATI, Hardware::ATI},
    {"Intel Inc.", Driver::INTEL, Hardware::INTEL},
    {"Intel Open Source Technology Center", Driver::MESA, Hardware::INTEL},
    {"Tungsten Graphics, Inc", Driver::MESA, Hardware::INTEL},
    {"Broadcom", Driver::MESA, Hardware::BROADCOM},
    {"Panfrost", Driver::MESA, Hardware::ARM},
    {"nouveau", Driver::MESA, Hardware::NVIDIA},
    {"NVIDIA Corporation", Driver::NVIDIA, Hardware::NVIDIA},
};

// These vendors tell that the driver is Mesa but not what it runs on; MesaHardware finds that from
// the renderer string.
constexpr std::string_view kMesaVendors[] = {
    "Mesa", "Mesa Project", "Mesa/X.org", "X.Org", "Collabora Ltd", "Red Hat", "VMware, Inc."};

struct RendererRow {
  std::string_view text;
  Hardware hardware;
};

// Mesa's hardware by the start of the renderer string, then by text anywhere in it.
constexpr RendererRow kMesaRendererPrefixes[] = {
    {"ATI ", Hardware::ATI},          {"AMD ", Hardware::ATI},  {"i915 ", Hardware::INTEL},
    {"NV", Hardware::NVIDIA},         {"Mali-", Hardware::ARM}, {"zink ", Hardware::TRANSLATION},
    {"virgl", Hardware::TRANSLATION},
};
constexpr RendererRow kMesaRendererTexts[] = {
    {"Panfrost", Hardware::ARM},
    {"llvmpipe", Hardware::SOFTWARE},
    {"softpipe", Hardware::SOFTWARE},
    {"SVGA3D", Hardware::TRANSLATION},
};

// Prefixes are tried before texts, so a renderer that starts with "zink " counts as TRANSLATION
// even if "llvmpipe" appears later in it. A plain "llvmpipe (LLVM 15)" matches no prefix and comes
// out as SOFTWARE.
Hardware MesaHardware(std::string_view vendor, std::string_view renderer) {
  if (vendor == "Intel") return Hardware::INTEL;
  for (const RendererRow& row : kMesaRendererPrefixes) {
    if (Str::IsPrefix(row.text, renderer)) return row.hardware;
  }
  for (const RendererRow& row : kMesaRendererTexts) {
    if (renderer.find(row.text) != std::string_view::npos) return row.hardware;
  }
  return Hardware::UNKNOWN;
}

bool IsMesa(std::string_view vendor, std::string_view version) {
  for (std::string_view mesa : kMesaVendors) {
    if (vendor == mesa) return true;
  }
  // The spaces make it a whole word inside the string, as in "4.6 (Core Profile) Mesa 23.1.0".
  return version.find(" Mesa ") != std::string_view::npos;
}

void ReadExtensionList() {
  std::string& list = glConfigExt.glExtensionsString;
  // Emptied first, so a failed query leaves an empty list and not that of an earlier context.
  list.clear();
  int count = 0;
  // A core profile no longer accepts GL_EXTENSIONS in glGetString, so OpenGL 3 contexts are asked
  // for one name at a time. The names are joined with spaces, which gives both branches the same
  // format.
  if (glConfig.driverType == GLDRV_OPENGL3) {
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    glconfigLog.Debug("Found %d OpenGL extensions.", count);
    for (int i = 0; i < count; ++i) {
      const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
      if (name == nullptr) {
        glconfigLog.Warn("Error when fetching OpenGL extension list.");
        // One unreadable name is skipped and the rest of the list is still gathered.
        continue;
      }
      if (i != 0) list += ' ';
      list += name;
    }
  } else {
    const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (all == nullptr) {
      glconfigLog.Warn("Error when fetching OpenGL extension list.");
    } else {
      list = all;
    }
    for (char c : list) count += c == ' ';
    glconfigLog.Debug("Found %d OpenGL extensions.", count);
  }
  glconfigLog.Debug("OpenGL extensions found: %s", list);
}

// Indexed by glConfig.driverType, so the order must follow that field's values.
constexpr std::array<const char*, 4> kDriverClassNames{"integrated", "stand-alone", "OpenGL 3+",
                                                       "Mesa"};
constexpr std::array<const char*, 2> kHardwareClassNames{"generic", "ATI R300"};

template <std::size_t N>
void LogClass(const std::array<const char*, N>& names, int value, bool forced, const char* what) {
  // The negative test comes first because the cast would turn a negative class into a huge index.
  if (value < 0 || std::size_t(value) >= N) return;
  glconfigLog.Notice("%s graphics %s class '%s'", forced ? "User has forced" : "Detected", what,
                     names[std::size_t(value)]);
}

}  // namespace

GLVendors GLimp_DetectVendors(std::string_view vendor, std::string_view renderer,
                              std::string_view version) {
  for (const VendorRow& row : kKnownVendors) {
    if (vendor == row.vendor) return {row.driver, row.hardware};
  }
  if (vendor == "Intel Corporation") {
    if (Str::IsPrefix("SWR ", renderer)) return {Driver::UNKNOWN, Hardware::SOFTWARE};
    return {Driver::MESA, Hardware::INTEL};
  }
  if (vendor == "Microsoft Corporation" && Str::IsPrefix("DRD12 ", renderer)) {
    return {Driver::MESA, Hardware::TRANSLATION};
  }
  // From here the renderer string alone can decide, whatever vendor is named.
  if (Str::IsPrefix("Mesa DRI nv", renderer)) return {Driver::MESA, Hardware::NVIDIA};
  if (Str::IsPrefix("Mesa DRI Intel(R)", renderer)) return {Driver::MESA, Hardware::INTEL};
  // Must precede the plain "Intel" test below. Vendor "Intel" with " Mesa " in the version gives
  // MESA and INTEL; without it, the next line takes the driver as Intel's own.
  if (IsMesa(vendor, version)) return {Driver::MESA, MesaHardware(vendor, renderer)};
  if (vendor == "Intel") return {Driver::INTEL, Hardware::INTEL};
  return {};
}

// glConfig's strings and driverType must be filled in beforehand, since driverType chooses how the
// extension list is read.
void GLimp_DetectVendorsAndExtensions() {
  GLVendors vendors =
      GLimp_DetectVendors(glConfig.vendorString, glConfig.rendererString, glConfig.versionString);
  glConfigExt.driverVendor = vendors.driver;
  glConfigExt.hardwareVendor = vendors.hardware;
  Log::Debug("Detected OpenGL hardware vendor: %s",
             GLimp_HardwareVendorName(int(vendors.hardware)));
  Log::Debug("Detected OpenGL driver vendor: %s", GLimp_DriverVendorName(int(vendors.driver)));
  ReadExtensionList();
}

// The detected classes are logged before the cvars are looked at, so the log shows both what was
// found and what the user put in its place.
void GLimp_ChooseDriverClasses() {
  if (glConfigExt.hardwareVendor == Hardware::ATI && glConfig.driverType != GLDRV_OPENGL3) {
    glConfig.hardwareType = GLHW_R300;
  }
  GLimp_LogDriverClass(false);
  GLimp_LogHardwareClass(false);

  // Latched before the first Get, so that a pending change counts in this start.
  Cvar::Latch(r_glForceDriver);
  Cvar::Latch(r_glForceHardware);
  constexpr std::array<const char*, 3> kForcedDrivers{"icd", "standalone", "opengl3"};
  for (std::size_t i = 0; i < kForcedDrivers.size(); ++i) {
    if (Str::IsIEqual(r_glForceDriver.Get(), kForcedDrivers[i])) {
      // The position in the list is the class value: "opengl3" is entry 2, so driverType becomes 2
      // and is logged as "OpenGL 3+". "Mesa", entry 3 of kDriverClassNames, cannot be forced this
      // way.
      glConfig.driverType = int(i);
      GLimp_LogDriverClass(true);
    }
  }
  constexpr std::array<const char*, 2> kForcedHardware{"generic", "r300"};
  for (std::size_t i = 0; i < kForcedHardware.size(); ++i) {
    if (Str::IsIEqual(r_glForceHardware.Get(), kForcedHardware[i])) {
      // Positions again serve as class values: "r300" gives 1, logged as "ATI R300".
      glConfig.hardwareType = int(i);
      GLimp_LogHardwareClass(true);
    }
  }
}

void GLimp_LogDriverClass(bool forced) {
  LogClass(kDriverClassNames, glConfig.driverType, forced, "driver");
}

void GLimp_LogHardwareClass(bool forced) {
  LogClass(kHardwareClassNames, glConfig.hardwareType, forced, "hardware");
}
