// Typed cvars: objects, usually at namespace scope, that register themselves with the cvar registry
// under their name, keep the parsed value for fast reads and parse, validate and store every new
// text the registry hands them.
//
//   Cvar::Cvar<bool> showFps("r_showFps", "print the frame rate", Cvar::NONE, false);
//   Cvar::Range<Cvar::Cvar<int>> hunkMegs("com_hunkMegs", "megabytes", Cvar::NONE, 512, 256, 2047);
//   Cvar::Callback<Cvar::Cvar<bool>> pedantic("...", "...", Cvar::NONE, false, [](bool on) {...});
//
// Only the complete object registers: each class constructs its base with NoRegister and registers
// at the end of its own constructor, so the registry never calls into a half-built object. A class
// deriving from these must do the same.
//
// Main thread only, like the registry; Get is a plain read.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

// How much the server advertises ("server.private").
enum class ServerPrivate : int {
  ADVERTISE = 0,     // advertise everything
  NO_ADVERTISE = 1,  // do not advertise, but reply to status queries
  DIRECT_ONLY = 2,   // only accept direct connections
};

namespace Cvar {

// Exactly "1", "on", "yes", "true", "enable" or "0", "off", "no", "false", "disable".
bool ParseBool(const std::string& text, bool& value);

// The text form of each value type: its name in messages, parsing and writing.
template <typename T>
struct CvarType;

template <>
struct CvarType<bool> {
  static constexpr const char* kName = "bool";
  static bool Parse(const std::string& text, bool& value) { return ParseBool(text, value); }
  static std::string Serialize(bool value) { return value ? "on" : "off"; }
};

template <>
struct CvarType<int> {
  static constexpr const char* kName = "int";
  static bool Parse(const std::string& text, int& value) { return Str::ParseInt(text, value); }
  static std::string Serialize(int value) { return Str::Format("%d", value); }
};

// A leading decimal number; what follows it is ignored. Values past 4294967295 are refused.
template <>
struct CvarType<unsigned int> {
  static constexpr const char* kName = "uint";
  static bool Parse(const std::string& text, unsigned int& value);
  static std::string Serialize(unsigned int value) { return Str::Format("%u", value); }
};

// A leading floating-point number within the float range; what follows it is ignored.
template <>
struct CvarType<float> {
  static constexpr const char* kName = "float";
  static bool Parse(const std::string& text, float& value) { return Str::ToFloat(text, value); }
  static std::string Serialize(float value) { return Str::Format("%.7g", value); }
};

template <>
struct CvarType<std::string> {
  static constexpr const char* kName = "text";
  static bool Parse(const std::string& text, std::string& value) {
    value = text;
    return true;
  }
  static std::string Serialize(const std::string& value) { return value; }
};

template <>
struct CvarType<Log::Level> {
  static constexpr const char* kName = "log level";
  static bool Parse(const std::string& text, Log::Level& value) {
    return Log::ParseLevel(text, value);
  }
  static std::string Serialize(Log::Level value);
};

template <>
struct CvarType<ServerPrivate> {
  static constexpr const char* kName = "server private";
  static bool Parse(const std::string& text, ServerPrivate& value);
  static std::string Serialize(ServerPrivate value) { return Str::Format("%d", int(value)); }
};

struct NoRegister {};

template <typename T>
class Cvar : public CvarProxy {
 public:
  using value_type = T;

  Cvar(std::string name, std::string description, int flags, T defaultValue)
      : Cvar(NoRegister{}, std::move(name), std::move(description), flags,
             std::move(defaultValue)) {
    RegisterComplete();
  }
  Cvar(NoRegister, std::string name, std::string description, int flags, T defaultValue)
      : CvarProxy(std::move(name), flags, CvarType<T>::Serialize(defaultValue)),
        value_(std::move(defaultValue)),
        description_(std::move(description)) {}

  const T& Get() const { return value_; }

  // Hands the value to the registry, which applies its protections and calls back; a value that
  // Validate refuses is dropped silently.
  void Set(const T& value) {
    if (Validate(value).success) SetValue(CvarType<T>::Serialize(value));
  }

  OnValueChangedResult OnValueChanged(const std::string& text) override {
    T parsed{};
    if (!CvarType<T>::Parse(text, parsed)) {
      return {false, Str::Format("value \"%s^*\" is not of type '%s' as expected", text,
                                 CvarType<T>::kName)};
    }
    OnValueChangedResult valid = Validate(parsed);
    if (!valid.success) return valid;
    value_ = std::move(parsed);
    return {true, Description()};
  }

  virtual OnValueChangedResult Validate(const T&) const { return {true, ""}; }
  virtual std::string GetDescriptionSuffix() const { return ""; }

  std::string Description() const {
    return Str::Format("%s - %s%s", CvarType<T>::kName, description_, GetDescriptionSuffix());
  }

 protected:
  // The last step of the complete object's constructor.
  void RegisterComplete() { Register(Description()); }

 private:
  T value_;
  std::string description_;
};

// Refuses values outside [min, max].
template <typename C>
class Range : public C {
 public:
  using value_type = typename C::value_type;

  Range(std::string name, std::string description, int flags, value_type defaultValue,
        value_type min, value_type max)
      : Range(NoRegister{}, std::move(name), std::move(description), flags, defaultValue, min,
              max) {
    this->RegisterComplete();
  }
  Range(NoRegister, std::string name, std::string description, int flags, value_type defaultValue,
        value_type min, value_type max)
      : C(NoRegister{}, std::move(name), std::move(description), flags, defaultValue),
        min_(min),
        max_(max) {}

  OnValueChangedResult Validate(const value_type& value) const override {
    OnValueChangedResult base = C::Validate(value);
    if (!base.success) return base;
    if (min_ <= value && value <= max_) return {true, ""};
    return {false, Str::Format("%s is not between %s and %s", Text(value), Text(min_), Text(max_))};
  }

  std::string GetDescriptionSuffix() const override {
    return C::GetDescriptionSuffix() + Str::Format(" - between %s and %s", Text(min_), Text(max_));
  }

 private:
  static std::string Text(const value_type& value) {
    return CvarType<value_type>::Serialize(value);
  }

  value_type min_;
  value_type max_;
};

// Remembers that the value changed (initially true) until the owner asks.
template <typename C>
class Modified : public C {
 public:
  using value_type = typename C::value_type;

  template <typename... Args>
  explicit Modified(Args&&... args) : C(NoRegister{}, std::forward<Args>(args)...) {
    this->RegisterComplete();
  }
  template <typename... Args>
  explicit Modified(NoRegister, Args&&... args) : C(NoRegister{}, std::forward<Args>(args)...) {}

  // The value once after each change, else nothing.
  Util::optional<value_type> GetModifiedValue() {
    if (!modified_) return {};
    modified_ = false;
    return this->Get();
  }

  OnValueChangedResult OnValueChanged(const std::string& text) override {
    OnValueChangedResult result = C::OnValueChanged(text);
    if (result.success) modified_ = true;
    return result;
  }

 private:
  bool modified_ = true;
};

// Calls a function with every accepted new value (not with the default at registration).
template <typename C>
class Callback : public C {
 public:
  using value_type = typename C::value_type;
  using Function = std::function<void(value_type)>;

  Callback(std::string name, std::string description, int flags, value_type defaultValue,
           Function callback) requires
      std::is_constructible_v<C, NoRegister, std::string, std::string, int, value_type>
      : C(NoRegister{}, std::move(name), std::move(description), flags, std::move(defaultValue)),
        callback_(std::move(callback)) {
    this->RegisterComplete();
  }
  Callback(std::string name, std::string description, int flags, value_type defaultValue,
           value_type min, value_type max, Function callback) requires
      std::is_constructible_v<C, NoRegister, std::string, std::string, int, value_type, value_type,
                              value_type>
      : C(NoRegister{}, std::move(name), std::move(description), flags, defaultValue, min, max),
        callback_(std::move(callback)) {
    this->RegisterComplete();
  }

  OnValueChangedResult OnValueChanged(const std::string& text) override {
    OnValueChangedResult result = C::OnValueChanged(text);
    if (result.success) callback_(this->Get());
    return result;
  }

 private:
  Function callback_;
};

}  // namespace Cvar
