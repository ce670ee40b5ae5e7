/*
 * Feeds vendor, renderer and version strings to GLimp_DetectVendors and compares the driver and
 * the hardware it derives from them. The two answers are checked apart because they often differ:
 * Mesa drives chips of many makers. A second test pins the printed vendor names to their numbers,
 * including the numbers just outside the range.
 */
#include <gtest/gtest.h>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/VendorDetection.h"

namespace {

using Driver = glDriverVendor_t;
using Hardware = glHardwareVendor_t;

// One row: the three strings that go in and the two vendors that must come out. Several rows exist
// for the order of precedence, so a change to the detection should keep them all.
struct VendorCase {
  const char* vendor;
  const char* renderer;
  const char* version;
  Driver driver;
  Hardware hardware;
};

// Strings as drivers report them.
const VendorCase kCases[] = {
    {"AMD", "AMD Radeon RX 6600 (radeonsi, navi23)", "4.6 (Core Profile) Mesa 24.0.5", Driver::MESA,
     Hardware::ATI},
    {"X.Org R300 Project", "Gallium 0.4 on ATI RV370", "2.1 Mesa 10.1.3", Driver::MESA,
     Hardware::ATI},
    {"ATI Technologies Inc.", "AMD Radeon Pro W6800", "4.6.14761 Compatibility Profile Context",
     Driver::ATI, Hardware::ATI},
    {"Intel Inc.", "Intel Iris Pro OpenGL Engine", "4.1 INTEL-16.4.5", Driver::INTEL,
     Hardware::INTEL},
    {"Intel Open Source Technology Center", "Mesa DRI Intel(R) HD Graphics 4000", "3.0 Mesa 18.3",
     Driver::MESA, Hardware::INTEL},
    {"Broadcom", "V3D 4.2", "3.1 Mesa 22.3.6", Driver::MESA, Hardware::BROADCOM},
    {"Panfrost", "Mali-G52 (Panfrost)", "3.1 Mesa 22.3.6", Driver::MESA, Hardware::ARM},
    {"nouveau", "NV124", "4.3 (Core Profile) Mesa 23.0", Driver::MESA, Hardware::NVIDIA},
    {"NVIDIA Corporation", "NVIDIA GeForce GTX 1060/PCIe/SSE2", "4.6.0 NVIDIA 535.183.01",
     Driver::NVIDIA, Hardware::NVIDIA},
    {"Intel Corporation", "SWR (LLVM 6.0, 256 bits)", "3.3 (Core Profile) Mesa 18.0",
     Driver::UNKNOWN, Hardware::SOFTWARE},
    {"Intel Corporation", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Core Profile) Mesa 23",
     Driver::MESA, Hardware::INTEL},
    {"Microsoft Corporation", "DRD12 (NVIDIA GeForce RTX 3070)", "4.1 (Core Profile) Mesa 22",
     Driver::MESA, Hardware::TRANSLATION},
    {"Tungsten Graphics, Inc", "Mesa DRI nv50", "2.1 Mesa 7.0", Driver::MESA, Hardware::INTEL},
    {"Someone", "Mesa DRI nv50 Gallium", "2.1", Driver::MESA, Hardware::NVIDIA},
    {"Someone", "Mesa DRI Intel(R) 965GM", "2.1", Driver::MESA, Hardware::INTEL},
    {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 25.0.7", Driver::MESA,
     Hardware::SOFTWARE},
    {"Mesa", "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))",
     "4.6 (Core Profile) Mesa 25.0.7", Driver::MESA, Hardware::TRANSLATION},
    {"Mesa", "softpipe", "3.3 (Core Profile) Mesa 25.0.7", Driver::MESA, Hardware::SOFTWARE},
    {"VMware, Inc.", "SVGA3D; build: RELEASE;", "4.1 (Core Profile) Mesa 22", Driver::MESA,
     Hardware::TRANSLATION},
    {"Red Hat", "virgl (AMD Radeon)", "4.3 (Core Profile) Mesa 22", Driver::MESA,
     Hardware::TRANSLATION},
    {"Collabora Ltd", "Mali-T860 (Panfrost)", "3.1 Mesa 21", Driver::MESA, Hardware::ARM},
    {"X.Org", "AMD Radeon HD 6870 (barts, LLVM 15)", "4.5 Mesa 22", Driver::MESA, Hardware::ATI},
    {"Intel", "Mesa Intel(R) Arc", "4.6 Mesa 23", Driver::MESA, Hardware::INTEL},
    {"Someone", "Some GPU", "3.3 Mesa 22.3.6-1", Driver::MESA, Hardware::UNKNOWN},
    {"Intel", "Intel(R) UHD Graphics", "4.6.0 - Build 31.0.101", Driver::INTEL, Hardware::INTEL},
    {"Someone", "Some GPU", "4.6.0", Driver::UNKNOWN, Hardware::UNKNOWN},
};

TEST(VendorDetection, DriverStringsNameTheVendors) {
  for (const VendorCase& c : kCases) {
    SCOPED_TRACE(std::string(c.vendor) + " / " + c.renderer + " / " + c.version);
    // Wrappers outrank the chip they name: "virgl (AMD Radeon)" is TRANSLATION, not ATI, and zink
    // on top of llvmpipe is TRANSLATION, not SOFTWARE. The vendor string can outrank the renderer:
    // "Mesa DRI nv50" is INTEL under "Tungsten Graphics, Inc", while the nv50 row under "Someone"
    // is NVIDIA. Mesa is recognised from the version or, where that is a bare "2.1", from the
    // renderer.
    GLVendors vendors = GLimp_DetectVendors(c.vendor, c.renderer, c.version);
    EXPECT_EQ(vendors.driver, c.driver);
    EXPECT_EQ(vendors.hardware, c.hardware);
  }
}

// The functions take plain numbers, so any int can arrive. Number 0 has a real name, "Unknown",
// which is distinct from the "OutOfRange" given for numbers without a name.
TEST(VendorDetection, VendorNamesAndOutOfRangeValues) {
  EXPECT_STREQ(GLimp_DriverVendorName(0), "Unknown");
  EXPECT_STREQ(GLimp_DriverVendorName(3), "Mesa");
  EXPECT_STREQ(GLimp_DriverVendorName(4), "Nvidia");
  // The driver names end at 4, so 5 is the first number past them; -1 covers the lower end.
  EXPECT_STREQ(GLimp_DriverVendorName(5), "OutOfRange");
  EXPECT_STREQ(GLimp_DriverVendorName(9), "OutOfRange");
  EXPECT_STREQ(GLimp_DriverVendorName(-1), "OutOfRange");
  EXPECT_STREQ(GLimp_HardwareVendorName(1), "Software rasterizer");
  EXPECT_STREQ(GLimp_HardwareVendorName(2), "API Translator");
  EXPECT_STREQ(GLimp_HardwareVendorName(7), "Nvidia");
  // The hardware names run further than the driver names: 7 is still Nvidia here and 8 is the
  // first number outside.
  EXPECT_STREQ(GLimp_HardwareVendorName(8), "OutOfRange");
}

}  // namespace
