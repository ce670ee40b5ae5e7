// A key as the engine names it: a typed character, an engine key number or a hardware scancode.
#pragma once

namespace Keyboard {

class Key {
 public:
  enum class Kind : int {
    INVALID = 0,
    UNICODE_CHAR = 1,  // the character a key types
    KEYNUM = 2,        // an engine key number
    SCANCODE = 3,      // a hardware scancode
    CONSOLE = 4,       // the console-toggle key
  };

  constexpr Key() = default;
  constexpr Key(Kind keyKind, int keyId) : kind_(keyKind), id_(keyId) {}

  constexpr Kind kind() const { return kind_; }
  constexpr int id() const { return id_; }
  constexpr bool IsValid() const { return kind_ != Kind::INVALID; }
  constexpr bool operator==(const Key&) const = default;

 private:
  Kind kind_ = Kind::INVALID;
  int id_ = 0;
};

}  // namespace Keyboard
