// Reads remote-console requests as the server receives them. The first byte picks the form: with
// bit 0 clear the rest is the text of an "rcon" or "srcon" packet after its out-of-band header,
// split into arguments as connectionless packets are; with it set the rest is a secure request's
// plaintext, encrypted under the server's password and sent as "srcon PLAIN" (bit 1 clear) or
// "srcon CHALLENGE". Every request must be read or refused with a reason, and what the server's
// own key encrypted must always decrypt to the command that was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CommandText.h"
#include "engine/core/Crypto.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/rcon/RconMessage.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string kServerPassword = "fuzz password";
constexpr std::uint8_t kSecureBit = 1;
constexpr std::uint8_t kChallengeBit = 2;
constexpr std::string_view kSeparators = " \t\n\r\v\f";

netadr_t Sender() {
  netadr_t from{};
  from.type = NA_IP;
  from.ip[0] = 10;
  from.ip[3] = 7;
  return from;
}

void CheckValidity(const RconMessage& message) {
  std::string reason;
  const bool valid = message.Valid(reason);
  Check(valid ==
        (message.secure <= RconSecure::ENCRYPTED_CHALLENGE && !message.password.empty() &&
         !message.command.empty() &&
         (message.secure != RconSecure::ENCRYPTED_CHALLENGE || !message.challenge.empty())));
  Check(valid == reason.empty());
}

void ReadPacketText(std::string_view text) {
  // A packet's text ends at its first zero byte or newline.
  text = text.substr(0, text.find_first_of(std::string_view("\0\n", 2)));
  const Cmd::Args args = Cmd::SplitArgs(std::string(text));
  if (args.Argc() < 3 || (args.Argv(0) != "rcon" && args.Argv(0) != "srcon")) return;
  const RconMessage message = RconReadRequest(Sender(), args, kServerPassword);
  if (!message.error.empty()) {
    Check(args.Argv(0) == "srcon" && message.secure == RconSecure::INVALID);
    return;
  }
  if (args.Argv(0) == "rcon") {
    Check(message.secure == RconSecure::UNENCRYPTED && message.password == args.Argv(1));
    Check(message.command == args.JoinEscaped(2));
  } else {
    Check(message.password == kServerPassword);
  }
  CheckValidity(message);
}

void ReadSecureRequest(std::string_view plaintext, bool challenge) {
  Crypto::Data ciphertext;
  Check(Crypto::AES256Encrypt(Crypto::Data(plaintext.begin(), plaintext.end()),
                              RconKey(kServerPassword), ciphertext));
  const Crypto::Data encoded = Crypto::Base64Encode(ciphertext);
  const std::string protocol(challenge ? kRconProtocolChallenge : kRconProtocolPlain);
  const Cmd::Args args(
      std::vector<std::string>{"srcon", protocol, std::string(encoded.begin(), encoded.end())});
  const RconMessage message = RconReadRequest(Sender(), args, kServerPassword);
  Check(message.error.empty() && message.password == kServerPassword);
  if (!challenge) {
    Check(message.secure == RconSecure::ENCRYPTED && message.command == plaintext);
  } else {
    Check(message.secure == RconSecure::ENCRYPTED_CHALLENGE);
    Check(message.challenge.find_first_of(kSeparators) == std::string::npos);
    Check(message.command.find('\n') == std::string::npos);
    Check(plaintext.find(message.challenge) != std::string_view::npos);
    Check(plaintext.find(message.command) != std::string_view::npos);
    Check(message.challenge.empty() ==
          (plaintext.find_first_not_of(kSeparators) == std::string_view::npos));
  }
  CheckValidity(message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & kSecureBit) {
    ReadSecureRequest(rest, (data[0] & kChallengeBit) != 0);
  } else {
    ReadPacketText(rest);
  }
  return 0;
}
