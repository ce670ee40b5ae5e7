/*
 * Holds the renderer's configuration records and turns vendor numbers into display names, both
 * name functions going through one bounds-checked table lookup.
 */
#include "engine/renderer/gl/GLConfig.h"

#include <array>

GLConfig glConfig;
GLConfigExt glConfigExt;
Log::Logger glconfigLog("glconfig");
namespace {

// Names are matched by position, so they must keep the enumerator order; a vendor added without a
// name would leave a null entry.
constexpr std::array<const char*, int(glDriverVendor_t::NUM_DRIVER_VENDORS)> kDriverVendorNames{
    "Unknown", "AMD/ATI", "Intel", "Mesa", "Nvidia"};

constexpr std::array<const char*, int(glHardwareVendor_t::NUM_HARDWARE_VENDORS)>
    kHardwareVendorNames{
        "Unknown", "Software rasterizer", "API Translator", "Arm", "AMD/ATI", "Broadcom", "Intel",
        "Nvidia"};

template <std::size_t N>
const char* NameOf(const std::array<const char*, N>& names, int value) {
  return value >= 0 && std::size_t(value) < N ? names[std::size_t(value)] : "OutOfRange";
}

}  // namespace

const char* GLimp_DriverVendorName(int vendor) { return NameOf(kDriverVendorNames, vendor); }

const char* GLimp_HardwareVendorName(int vendor) { return NameOf(kHardwareVendorNames, vendor); }
