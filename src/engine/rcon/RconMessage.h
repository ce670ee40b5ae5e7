// One remote-console request, built and checked the same way by the client that sends it and the
// server that runs it, and the wire forms both sides speak (each after the out-of-band header):
//   rcon <password> <command...>        the password and the command in the clear
//   srcon PLAIN <Base64 ciphertext>     the command encrypted under a key made from the password
//   srcon CHALLENGE <Base64 ciphertext> "<challenge> <command>" encrypted the same way, so that a
//                                       recorded packet cannot be replayed
// The ciphertext is Crypto::AES256Encrypt's format under RconKey(password). Only core and network
// code is used here, so the client can share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/CommandText.h"
#include "engine/core/Crypto.h"
#include "engine/network/NetAddress.h"

// How a request is protected, in increasing order; "rcon.server.secure" is the lowest level a
// server accepts.
enum class RconSecure : int32_t {
  UNENCRYPTED = 0,
  ENCRYPTED = 1,            // "srcon PLAIN"
  ENCRYPTED_CHALLENGE = 2,  // "srcon CHALLENGE"
  INVALID = 3,              // an unknown protocol word
};

constexpr std::string_view kRconPlainWord = "rcon";
constexpr std::string_view kRconProtocolPlain = "PLAIN";
constexpr std::string_view kRconProtocolChallenge = "CHALLENGE";

struct RconMessage {
  RconMessage(const netadr_t& address, std::string commandText, RconSecure level,
              std::string passwordText, std::string challengeText);
  // A request that could not be read, for that reason.
  explicit RconMessage(std::string reason);

  // False, with the reason, when the message cannot be sent or run.
  bool Valid(std::string& reason) const;

  RconSecure secure;
  std::string challenge;  // ENCRYPTED_CHALLENGE only
  std::string command;
  std::string password;
  netadr_t remote;    // the requester on the server, the destination on the client
  std::string error;  // why the request could not be read; empty when it could
};

// The AES-256 key of the secure forms: the SHA-256 digest of the password's bytes.
Crypto::Data RconKey(std::string_view password);

// Reads a request as the server received it: args[0] is "rcon" or "srcon" and there are at least
// three arguments. A secure request is decrypted under the server's own password and carries that
// password; one that does not decode or decrypt comes back with the reason in error.
RconMessage RconReadRequest(const netadr_t& from, const Cmd::Args& args,
                            const std::string& serverPassword);
