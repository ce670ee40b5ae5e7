/*
 * Turns the arguments of a received remote-console packet into an RconMessage and judges whether a
 * message is complete. The plain form is copied from the arguments; a secure one passes through
 * Base64 decoding, AES-256 decryption under the server password's key and, for the challenge form,
 * a split into challenge and command. Failures to decode or decrypt are reported in error, while
 * an unknown protocol word or an empty part shows up only in Valid(), so a reader of requests
 * needs both checks.
 */
#include "engine/rcon/RconMessage.h"

#include <nettle/base64.h>

#include <utility>

namespace {

// The challenge is the first word; the blanks after it are skipped, whatever they are.
constexpr std::string_view kWordSeparators = " \t\n\r\v\f";
constexpr std::string_view kBlanksAfterChallenge = " \t\n\r";

// On failure out is left untouched. The buffer is sized for the longest possible result and then
// cut to the real length: eight characters ending in one pad give 5 bytes.
bool Base64Decode(const std::string& text, Crypto::Data& out) {
  base64_decode_ctx context;
  base64_decode_init(&context);
  Crypto::Data decoded(BASE64_DECODE_LENGTH(text.size()));
  std::size_t length = 0;
  if (base64_decode_update(&context, &length, decoded.data(), text.size(), text.data()) != 1 ||
      base64_decode_final(&context) != 1) {
    return false;
  }
  decoded.resize(length);
  out = std::move(decoded);
  return true;
}

// "<challenge> <command>": the command is the rest of that line.
void SplitChallenge(const std::string& plaintext, std::string& challenge, std::string& command) {
  // Parts that are absent leave their output as it was. For example, "abc  status\nquit" gives the
  // challenge "abc" and the command "status", while "abc" alone gives no command.
  std::size_t start = plaintext.find_first_not_of(kWordSeparators);
  if (start == std::string::npos) return;
  std::size_t end = plaintext.find_first_of(kWordSeparators, start);
  // Without a separator end is npos, and substr clamps the huge count to the end of the text; the
  // command's substr below relies on the same.
  challenge = plaintext.substr(start, end - start);
  if (end == std::string::npos) return;
  std::size_t commandStart = plaintext.find_first_not_of(kBlanksAfterChallenge, end);
  if (commandStart == std::string::npos) return;
  command = plaintext.substr(commandStart, plaintext.find('\n', commandStart) - commandStart);
}

}  // namespace

RconMessage::RconMessage(const netadr_t& address, std::string commandText, RconSecure level,
                         std::string passwordText, std::string challengeText)
    : secure(level),
      challenge(std::move(challengeText)),
      command(std::move(commandText)),
      password(std::move(passwordText)),
      remote(address) {}

RconMessage::RconMessage(std::string reason)
    : secure(RconSecure::INVALID), remote{}, error(std::move(reason)) {}

bool RconMessage::Valid(std::string& reason) const {
  // The first failing test decides the reason, and reason is not written on success. The
  // comparison depends on INVALID being numbered above the real levels.
  if (secure > RconSecure::ENCRYPTED_CHALLENGE) {
    reason = "Unknown secure protocol";
  } else if (password.empty()) {
    reason = "Missing password";
  } else if (command.empty()) {
    reason = "Missing command";
  } else if (secure == RconSecure::ENCRYPTED_CHALLENGE && challenge.empty()) {
    reason = "Missing challenge";
  } else {
    return true;
  }
  return false;
}

Crypto::Data RconKey(std::string_view password) {
  return Crypto::SHA256(Crypto::Data(password.begin(), password.end()));
}

RconMessage RconReadRequest(const netadr_t& from, const Cmd::Args& args,
                            const std::string& serverPassword) {
  if (args.Argv(0) == kRconPlainWord) {
    // This is the password the sender wrote; it is not compared with serverPassword here.
    return RconMessage(from, args.JoinEscaped(2), RconSecure::UNENCRYPTED, args.Argv(1), "");
  }

  Crypto::Data ciphertext;
  if (!Base64Decode(args.Argv(2), ciphertext)) return RconMessage("Invalid Base64 string");
  Crypto::Data decrypted;
  if (!Crypto::AES256Decrypt(std::move(ciphertext), RconKey(serverPassword), decrypted)) {
    return RconMessage("Error during decryption");
  }
  std::string plaintext(decrypted.begin(), decrypted.end());

  const std::string& protocol = args.Argv(1);
  if (protocol == kRconProtocolChallenge) {
    std::string challenge;
    std::string command;
    SplitChallenge(plaintext, challenge, command);
    return RconMessage(from, std::move(command), RconSecure::ENCRYPTED_CHALLENGE, serverPassword,
                       std::move(challenge));
  }
  // An unknown word still yields a message with an empty error, and its INVALID level makes
  // Valid() refuse it.
  RconSecure secure = protocol == kRconProtocolPlain ? RconSecure::ENCRYPTED : RconSecure::INVALID;
  return RconMessage(from, std::move(plaintext), secure, serverPassword, "");
}
