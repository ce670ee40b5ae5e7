#include "engine/server/RemoteConsole.h"

#include <nettle/memops.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Cvar.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/InfoString.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/OutOfBand.h"
#include "engine/rcon/RconMessage.h"
#include "engine/server/Challenges.h"
#include "engine/server/Connectionless.h"

namespace {

const Log::Logger netLog("server.net");

Cvar::Cvar<std::string> rconPassword("rcon.server.password",
                                     "Password used to protect the remote console", Cvar::SECRET,
                                     "");
Cvar::Range<Cvar::Cvar<int>> rconSecure(
    "rcon.server.secure",
    "How secure the Rcon protocol should be: 0: Allow unencrypted rcon, 1: Require encryption, 2: "
    "Require encryption and challenge check",
    Cvar::NONE, int(RconSecure::UNENCRYPTED), int(RconSecure::UNENCRYPTED),
    int(RconSecure::ENCRYPTED_CHALLENGE));

// A request this soon after the previous one is ignored, which slows down guessing the password.
constexpr int64_t kMinRequestSpacingMsec = 180;
// A failed request this soon after the previous one is neither answered nor logged, so that a
// flood of bad requests floods neither the log nor the address it claims to come from.
constexpr int64_t kQuietFailureMsec = 600;

// Sys::Milliseconds of the last request, answered or not.
int32_t lastRequestTime = 0;

constexpr std::string_view kReplyWord = "print";
// The most output one reply carries: the packet holds the out-of-band header, the reply word and
// its newline, and the output.
constexpr std::size_t kReplyLimit =
    std::size_t(Net::kMaxMessageLength) - Net::kOOBHeaderLength - kReplyWord.size() - 1;

// Collects a remote command's output and sends it back in as few "print" packets as fit.
class RconEnvironment : public Cmd::DefaultEnvironment {
 public:
  explicit RconEnvironment(const netadr_t& remote) : remote_(remote) {}

  void Print(const std::string& text) override {
    if (!buffer_.empty() && buffer_.size() + text.size() >= kReplyLimit) Flush();
    buffer_ += text;
    buffer_ += '\n';
    // One line longer than a packet goes out in pieces: whole, the network would discard it.
    while (buffer_.size() > kReplyLimit) {
      Send(std::string_view(buffer_).substr(0, kReplyLimit));
      buffer_.erase(0, kReplyLimit);
    }
  }

  void Flush() {
    if (buffer_.empty()) return;
    Send(buffer_);
    buffer_.clear();
  }

 private:
  void Send(std::string_view output) const {
    Net::OutOfBandPrint(NS_SERVER, remote_, "%s\n%s", kReplyWord, output);
  }

  netadr_t remote_;
  std::string buffer_;
};

bool SamePassword(const std::string& given, const std::string& expected) {
  // Constant time, so that the time of a refusal tells nothing about the password.
  return given.size() == expected.size() &&
         memeql_sec(given.data(), expected.data(), given.size()) != 0;
}

// The reason to refuse the request, or nothing.
std::optional<std::string> Refusal(const RconMessage& message, const netadr_t& from) {
  if (!message.error.empty()) return message.error;
  std::string reason;
  if (!message.Valid(reason)) return reason;
  if (int(message.secure) < rconSecure.Get()) return "Weak security";
  if (!SamePassword(message.password, rconPassword.Get())) return "Bad password";
  if (message.secure == RconSecure::ENCRYPTED_CHALLENGE &&
      !SV_Challenges().Match(from, message.challenge)) {
    return "Mismatched challenge";
  }
  return std::nullopt;
}

RconMessage ReadRequest(const netadr_t& from, const Cmd::Args& args) {
  if (args.Argc() < 3) return RconMessage("Invalid command");
  if (rconPassword.Get().empty()) return RconMessage("rcon.server.password not set");
  return RconReadRequest(from, args, rconPassword.Get());
}

// Command words as the log may show them: with the value masked when they set a secret cvar.
std::string ShownWords(const Cmd::Args& words, int first, std::string_view unmasked) {
  std::string escaped = words.JoinEscaped(first);
  std::string masked = Cvar::MaskSecrets(escaped);
  return masked == escaped ? std::string(unmasked) : masked;
}

void Refuse(const netadr_t& from, const Cmd::Args& args, const std::string& reason,
            int64_t elapsed) {
  if (elapsed < kQuietFailureMsec) return;
  netLog.Notice("Bad rcon from %s:\n%s\n%s", Net::AddressToString(from), reason,
                ShownWords(args, 2, args.Join(2)));
  if (sv_private.Get() != ServerPrivate::DIRECT_ONLY) {
    Net::OutOfBandPrint(NS_SERVER, from, "error\n%s", reason);
  }
}

}  // namespace

void SVC_RemoteCommand(const netadr_t& from, const Cmd::Args& args) {
  const int32_t now = Sys::Milliseconds();
  const int64_t elapsed = int64_t(now) - lastRequestTime;
  lastRequestTime = now;
  if (elapsed < kMinRequestSpacingMsec) return;

  RconMessage message = ReadRequest(from, args);
  if (std::optional<std::string> reason = Refusal(message, from)) {
    Refuse(from, args, *reason, elapsed);
    return;
  }

  netLog.Notice("Rcon from %s:\n%s", Net::AddressToString(from),
                ShownWords(Cmd::SplitArgs(message.command), 0, message.command));
  // Text the command queues runs now, in this environment; whatever is still queued with it when
  // it goes away, delayed commands included, goes with it.
  RconEnvironment env(from);
  Cmd::ExecuteCommandLine(message.command, true, &env);
  Cmd::ExecuteQueuedCommands();
  env.Flush();
}

void SVC_RconInfo(const netadr_t& from) {
  if (sv_private.Get() == ServerPrivate::DIRECT_ONLY) return;
  InfoMap info;
  info["challenge"] = rconSecure.Get() >= int(RconSecure::ENCRYPTED_CHALLENGE) ? "1" : "0";
  info["encryption"] = "AES256";
  info["key"] = "SHA256";
  info["secure"] = Str::Format("%d", rconSecure.Get());
  info["timeout"] = Str::Format("%d", sv_challengeTimeout.Get());
  Net::OutOfBandPrint(NS_SERVER, from, "rconInfoResponse\n%s\n", InfoMapToString(info));
}
