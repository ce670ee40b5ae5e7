// Printf-style formatting that matches each conversion against its argument's type at run time.
//
// Formatting never fails: a conversion without an argument ends the output, surplus arguments are
// ignored, and a conversion that does not suit its argument prints the argument the way its type
// prints by default. Safe from any thread: nothing is shared between calls.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Str {

namespace detail {

// The parsed parts of one conversion that a value's printer needs.
struct FormatSpec {
  char conversion = 's';
  bool leftAlign = false;
  bool plusSign = false;
  bool spaceSign = false;
  bool alternate = false;
  bool zeroPad = false;
  int width = 0;
  int precision = -1;  // -1: none given
};

// One argument seen through its type's formatting operations.
struct FormatArg {
  const void* value;
  void (*print)(std::string& out, const FormatSpec& spec, const void* value);
  // The value as an int for "*" widths and precisions; false when the type is not an integer.
  bool (*toInt)(const void* value, int& result);
};

// bytes is the size of the argument's type: hexadecimal and octal show that many bytes of bits.
void PrintSigned(std::string& out, const FormatSpec& spec, long long value, int bytes);
void PrintUnsigned(std::string& out, const FormatSpec& spec, unsigned long long value);
void PrintFloat(std::string& out, const FormatSpec& spec, double value);
void PrintChar(std::string& out, const FormatSpec& spec, char value);
void PrintText(std::string& out, const FormatSpec& spec, std::string_view text);
void PrintCString(std::string& out, const FormatSpec& spec, const char* text);
void PrintPointer(std::string& out, const FormatSpec& spec, const void* pointer);
void PrintStreamed(std::string& out, const FormatSpec& spec, const std::string& streamed);

std::string FormatList(std::string_view format, const FormatArg* args, std::size_t count);

template <typename T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

template <typename T>
std::string StreamToString(const T& value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

template <typename T>
void PrintValue(std::string& out, const FormatSpec& spec, const void* raw) {
  const T& value = *static_cast<const T*>(raw);
  if constexpr (std::is_same_v<T, bool>) {
    PrintSigned(out, spec, value ? 1 : 0, 1);
  } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                       std::is_same_v<T, unsigned char>) {
    PrintChar(out, spec, static_cast<char>(value));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    PrintSigned(out, spec, static_cast<long long>(value), int(sizeof(T)));
  } else if constexpr (std::is_integral_v<T>) {
    PrintUnsigned(out, spec, static_cast<unsigned long long>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    PrintFloat(out, spec, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view> &&
                       !std::is_pointer_v<std::decay_t<T>>) {
    PrintText(out, spec, std::string_view(value));
  } else if constexpr (std::is_same_v<std::decay_t<T>, const char*> ||
                       std::is_same_v<std::decay_t<T>, char*>) {
    PrintCString(out, spec, value);
  } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    PrintPointer(out, spec, static_cast<const void*>(value));
  } else if constexpr (std::is_enum_v<T> && !Streamable<T>) {
    PrintSigned(out, spec, static_cast<long long>(value), int(sizeof(T)));
  } else {
    static_assert(Streamable<T>, "Str::Format: this type cannot be printed");
    PrintStreamed(out, spec, StreamToString(value));
  }
}

template <typename T>
bool ValueToInt(const void* raw, int& result) {
  if constexpr (std::is_integral_v<T>) {
    result = static_cast<int>(*static_cast<const T*>(raw));
    return true;
  } else {
    (void)raw;
    result = 0;
    return false;
  }
}

template <typename T>
FormatArg MakeArg(const T& value) {
  return {&value, &PrintValue<T>, &ValueToInt<T>};
}

}  // namespace detail

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::FormatList(format, nullptr, 0);
  } else {
    const detail::FormatArg list[] = {detail::MakeArg(args)...};
    return detail::FormatList(format, list, sizeof...(Args));
  }
}

}  // namespace Str

