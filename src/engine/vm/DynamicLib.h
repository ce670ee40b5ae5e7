// Ownership of one loaded shared library.
#pragma once

#include <string>

namespace Sys {

// A library loaded with every symbol resolved at once. Move-only; Close and the destructor unload
// it (the system unloads it for real once nothing else holds it).
class DynamicLib {
 public:
  DynamicLib() = default;
  DynamicLib(DynamicLib&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  DynamicLib& operator=(DynamicLib&& other) noexcept;
  DynamicLib(const DynamicLib&) = delete;
  DynamicLib& operator=(const DynamicLib&) = delete;
  ~DynamicLib() { Close(); }

  // The library at path, or an empty object with the system's reason in errorText. A path without
  // "/" is looked up in the system's library search path.
  [[nodiscard]] static DynamicLib Open(const std::string& path, std::string& errorText);

  explicit operator bool() const { return handle_ != nullptr; }
  // Two objects that loaded the same library compare equal.
  bool SameLibrary(const DynamicLib& other) const { return handle_ == other.handle_; }
  // The address of an exported symbol, or null with the system's reason in errorText.
  void* Symbol(const char* name, std::string& errorText) const;
  void Close();

 private:
  void* handle_ = nullptr;
};

}  // namespace Sys
