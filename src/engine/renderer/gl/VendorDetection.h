// Which driver and which hardware the context runs on, told from the driver's strings; the
// extension list; the driver and hardware classes and their forcing by cvar.
#pragma once

#include <string_view>

#include "engine/renderer/gl/GLConfig.h"

struct GLVendors {
  glDriverVendor_t driver = glDriverVendor_t::UNKNOWN;
  glHardwareVendor_t hardware = glHardwareVendor_t::UNKNOWN;
};

// Pure: the vendors that GL_VENDOR, GL_RENDERER and GL_VERSION name.
GLVendors GLimp_DetectVendors(std::string_view vendor, std::string_view renderer,
                              std::string_view version);

// Detection over glConfig's strings into glConfigExt; needs the current context only for the
// extension list.
void GLimp_DetectVendorsAndExtensions();

// glConfig.hardwareType from the vendor, then the user's forcing of both classes.
void GLimp_ChooseDriverClasses();

// "Detected" or "User has forced" with the class name; an out-of-range class prints nothing.
void GLimp_LogDriverClass(bool forced);
void GLimp_LogHardwareClass(bool forced);
