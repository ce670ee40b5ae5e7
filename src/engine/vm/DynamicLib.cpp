/*
 * Wraps dlopen, dlsym and dlclose around one handle, where null means that no library is held, and
 * reports failures with the text of dlerror.
 */
#include "engine/vm/DynamicLib.h"

#include <dlfcn.h>

namespace Sys {
namespace {

std::string LastError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

DynamicLib& DynamicLib::operator=(DynamicLib&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

DynamicLib DynamicLib::Open(const std::string& path, std::string& errorText) {
  DynamicLib lib;
  lib.handle_ = dlopen(path.c_str(), RTLD_NOW);
  if (lib.handle_ == nullptr) errorText = LastError();
  return lib;
}

void* DynamicLib::Symbol(const char* name, std::string& errorText) const {
  // Clears any earlier error, so that the text read after a failed lookup belongs to this call.
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) errorText = LastError();
  return address;
}

void DynamicLib::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace Sys
