// The value encodings of messages: all integers little-endian, no padding, no alignment.
//
//   int32 / u32 / enumerations   4 bytes
//   int64 / u64                  8 bytes
//   float                        4 bytes, its IEEE 754 bits
//   bool                         1 byte, 1 or 0; read back as (byte & 1)
//   uint8_t / int8_t             1 byte
//   optional T                   bool (present), then T when present
//   string, byte array           u32 length, then that many bytes
//   vector of T                  u32 count, then each element
//   pair, tuple, array           the members in order
//   raw record (RawTraits)       its bytes in memory order, no length
//   Descriptor                   nothing in the data; the next entry of the handle list
//
// Types whose size differs between platforms (long, size_t) are refused at compile time. A record
// type gets its own SerializeTraits specialisation that encodes its members in declaration order.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/ipc/LittleEndian.h"
#include "common/ipc/Reader.h"
#include "common/ipc/Writer.h"

namespace IPC {

template <typename T>
concept FixedWidthInteger =
    std::same_as<T, int8_t> || std::same_as<T, uint8_t> || std::same_as<T, int32_t> ||
    std::same_as<T, uint32_t> || std::same_as<T, int64_t> || std::same_as<T, uint64_t>;

template <typename T>
requires FixedWidthInteger<T>
struct SerializeTraits<T> {
  using Unsigned = std::make_unsigned_t<T>;
  static void Write(Writer& writer, T value) {
    uint8_t* p = writer.Extend(sizeof(T));
    if constexpr (sizeof(T) == 1) {
      p[0] = uint8_t(value);
    } else if constexpr (sizeof(T) == 4) {
      StoreLE32(p, Unsigned(value));
    } else {
      StoreLE64(p, Unsigned(value));
    }
  }
  static ReadError Read(Reader& reader, T& value) {
    const uint8_t* p;
    if (ReadError error = reader.TryReadView(p, sizeof(T)); error != ReadError::None) return error;
    if constexpr (sizeof(T) == 1) {
      value = T(p[0]);
    } else if constexpr (sizeof(T) == 4) {
      value = T(LoadLE32(p));
    } else {
      value = T(LoadLE64(p));
    }
    return ReadError::None;
  }
};

template <>
struct SerializeTraits<bool> {
  static void Write(Writer& writer, bool value) { writer.Extend(1)[0] = value ? 1 : 0; }
  static ReadError Read(Reader& reader, bool& value) {
    const uint8_t* p;
    if (ReadError error = reader.TryReadView(p, 1); error != ReadError::None) return error;
    value = (p[0] & 1) != 0;
    return ReadError::None;
  }
};

template <>
struct SerializeTraits<float> {
  static void Write(Writer& writer, float value) {
    SerializeTraits<uint32_t>::Write(writer, std::bit_cast<uint32_t>(value));
  }
  static ReadError Read(Reader& reader, float& value) {
    uint32_t bits;
    if (ReadError error = SerializeTraits<uint32_t>::Read(reader, bits); error != ReadError::None) {
      return error;
    }
    value = std::bit_cast<float>(bits);
    return ReadError::None;
  }
};

// A record sent as its bytes in memory order: only for records whose layout both ends share, on
// hosts of the same byte order as the wire (little-endian).
template <typename T>
struct RawTraits {
  static_assert(std::is_trivially_copyable_v<T>, "raw records are plain bytes");
  static void Write(Writer& writer, const T& value) {
    std::memcpy(writer.Extend(sizeof(T)), &value, sizeof(T));
  }
  static ReadError Read(Reader& reader, T& value) {
    const uint8_t* bytes;
    if (ReadError error = reader.TryReadView(bytes, sizeof(T)); error != ReadError::None) {
      return error;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return ReadError::None;
  }
};

template <typename T>
requires std::is_enum_v<T>
struct SerializeTraits<T> {
  static_assert(sizeof(T) <= 4, "enumerations travel as 4 bytes");
  static void Write(Writer& writer, T value) {
    SerializeTraits<uint32_t>::Write(writer, uint32_t(value));
  }
  static ReadError Read(Reader& reader, T& value) {
    uint32_t raw;
    if (ReadError error = SerializeTraits<uint32_t>::Read(reader, raw); error != ReadError::None) {
      return error;
    }
    value = T(raw);
    return ReadError::None;
  }
};

template <>
struct SerializeTraits<std::string> {
  static void Write(Writer& writer, std::string_view value) {
    writer.WriteSizedData(value.data(), value.size());
  }
  static ReadError Read(Reader& reader, std::string& value) {
    uint32_t length;
    const uint8_t* bytes;
    if (ReadError error = SerializeTraits<uint32_t>::Read(reader, length);
        error != ReadError::None) {
      return error;
    }
    if (ReadError error = reader.TryReadView(bytes, length); error != ReadError::None) return error;
    value.assign(reinterpret_cast<const char*>(bytes), length);
    return ReadError::None;
  }
};

// Byte arrays: the length is checked against the bytes left before anything is reserved.
template <>
struct SerializeTraits<std::vector<uint8_t>> {
  static void Write(Writer& writer, const std::vector<uint8_t>& value) {
    writer.WriteSizedData(value.data(), value.size());
  }
  static ReadError Read(Reader& reader, std::vector<uint8_t>& value) {
    uint32_t length;
    const uint8_t* bytes;
    if (ReadError error = SerializeTraits<uint32_t>::Read(reader, length);
        error != ReadError::None) {
      return error;
    }
    if (ReadError error = reader.TryReadView(bytes, length); error != ReadError::None) return error;
    value.assign(bytes, bytes + length);
    return ReadError::None;
  }
};

template <typename T>
struct SerializeTraits<std::vector<T>> {
  static void Write(Writer& writer, const std::vector<T>& value) {
    writer.WriteCount(value.size());
    for (const T& element : value) SerializeTraits<T>::Write(writer, element);
  }
  static ReadError Read(Reader& reader, std::vector<T>& value) {
    uint32_t count;
    if (ReadError error = reader.TryReadCount(count, value.max_size()); error != ReadError::None) {
      return error;
    }
    value.clear();
    value.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      T element{};
      if (ReadError error = SerializeTraits<T>::Read(reader, element); error != ReadError::None) {
        return error;
      }
      value.push_back(std::move(element));
    }
    return ReadError::None;
  }
};

template <typename T>
struct SerializeTraits<std::optional<T>> {
  static void Write(Writer& writer, const std::optional<T>& value) {
    SerializeTraits<bool>::Write(writer, value.has_value());
    if (value) SerializeTraits<T>::Write(writer, *value);
  }
  static ReadError Read(Reader& reader, std::optional<T>& value) {
    bool present;
    if (ReadError error = SerializeTraits<bool>::Read(reader, present); error != ReadError::None) {
      return error;
    }
    if (!present) {
      value.reset();
      return ReadError::None;
    }
    return SerializeTraits<T>::Read(reader, value.emplace());
  }
};

// Reads every member in order, stopping at the first failure.
template <typename Tuple>
ReadError ReadMembers(Reader& reader, Tuple& members) {
  ReadError result = ReadError::None;
  std::apply(
      [&](auto&... member) {
        ((result =
              result == ReadError::None
                  ? SerializeTraits<std::remove_cvref_t<decltype(member)>>::Read(reader, member)
                  : result),
         ...);
      },
      members);
  return result;
}

template <typename A, typename B>
struct SerializeTraits<std::pair<A, B>> {
  static void Write(Writer& writer, const std::pair<A, B>& value) {
    SerializeTraits<A>::Write(writer, value.first);
    SerializeTraits<B>::Write(writer, value.second);
  }
  static ReadError Read(Reader& reader, std::pair<A, B>& value) {
    auto members = std::tie(value.first, value.second);
    return ReadMembers(reader, members);
  }
};

template <typename... Ts>
struct SerializeTraits<std::tuple<Ts...>> {
  static void Write(Writer& writer, const std::tuple<Ts...>& value) {
    std::apply([&](const auto&... member) { (SerializeTraits<Ts>::Write(writer, member), ...); },
               value);
  }
  static ReadError Read(Reader& reader, std::tuple<Ts...>& value) {
    return ReadMembers(reader, value);
  }
};

template <typename T, std::size_t N>
struct SerializeTraits<std::array<T, N>> {
  static void Write(Writer& writer, const std::array<T, N>& value) {
    for (const T& element : value) SerializeTraits<T>::Write(writer, element);
  }
  static ReadError Read(Reader& reader, std::array<T, N>& value) {
    for (T& element : value) {
      if (ReadError error = SerializeTraits<T>::Read(reader, element); error != ReadError::None) {
        return error;
      }
    }
    return ReadError::None;
  }
};

template <>
struct SerializeTraits<Descriptor> {
  static void Write(Writer& writer, const Descriptor& value) { writer.WriteHandle(value); }
  static ReadError Read(Reader& reader, Descriptor& value) { return reader.TryReadHandle(value); }
};

}  // namespace IPC
