#include "engine/server/DownloadRedirect.h"

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/Cvar.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/PakInfo.h"
#include "engine/network/Message.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/DownloadPak.h"
#include "engine/server/Downloads.h"
#include "engine/server/ServerState.h"

namespace {

Cvar::Cvar<bool> sv_wwwDownload("sv_wwwDownload", "have clients download missing paks via HTTP",
                                Cvar::NONE, true);
Cvar::Cvar<std::string> sv_wwwBaseURL(
    "sv_wwwBaseURL", "where clients download paks (must NOT be HTTPS, must contain PAKSERVER)",
    Cvar::NONE, "dl.brindlemarch.net/pkg");
Cvar::Cvar<std::string> sv_wwwFallbackURL("sv_wwwFallbackURL",
                                          "alternative download site to sv_wwwBaseURL", Cvar::NONE,
                                          "");

// The block number that marks a redirect instead of a data block.
constexpr int kRedirectBlock = -1;
constexpr std::size_t kMaxDownloadURLChars = sizeof(client_t::downloadURL) - 1;
constexpr int kNotifyRedirect = 1;

// The package file a request names, with its size; nothing when the server does not offer it.
struct OfferedPak {
  std::string fileName;
  std::int32_t size;
};

std::optional<OfferedPak> FindOfferedPak(const client_t& client) {
  const FS::LoadedPakInfo* pak = SV_FindDownloadPak(client.downloadName);
  if (pak == nullptr) return std::nullopt;
  OfferedPak offered;
  std::string errorText;
  if (!SV_OpenDownloadPak(*pak, offered.size, errorText)) {
    Log::Warn("Client '%s': couldn't extract file size for %s - %s", client.name,
              client.downloadName, errorText);
    return std::nullopt;
  }
  // The request parsed to find the package; its parts name the file on the package server.
  FS::ParsedPakName parts = *FS::ParsePakName(client.downloadName);
  offered.fileName = FS::MakePakName(parts.name, parts.version, parts.checksum);
  return offered;
}

// The URL of the file under a base URL; nothing, with a warning, when it does not fit the room a
// client keeps for it (a cut URL would name another file).
std::optional<std::string> DownloadURL(const client_t& client, const std::string& base,
                                       const std::string& fileName) {
  std::string url = Str::Format("%s/%s", base, fileName);
  if (url.size() > kMaxDownloadURLChars) {
    Log::Warn("Client '%s': download URL for %s is longer than %d characters; not redirecting",
              client.name, client.downloadName, int(kMaxDownloadURLChars));
    return std::nullopt;
  }
  return url;
}

void WriteRedirect(client_t& client, msg_t* message, const std::string& url, std::int32_t size,
                   const std::string& base) {
  T_strncpyz(client.downloadURL, url.c_str(), sizeof(client.downloadURL));
  client.wwwRedirected = true;
  MSG_WriteByte(message, svc_download);
  MSG_WriteShort(message, kRedirectBlock);
  MSG_WriteString(message, client.downloadURL);
  MSG_WriteLong(message, size);
  MSG_WriteLong(message, std::int32_t(base.size() + 1));
}

// Clears the notify flag and tells whether it was set.
bool TakeNotify(client_t& client) {
  bool notify = (client.downloadNotify & kNotifyRedirect) != 0;
  client.downloadNotify &= ~kNotifyRedirect;
  return notify;
}

// The fallback site after a failed HTTP download. The choice holds until the client acknowledges
// a redirect: every message until then repeats the same one.
bool WriteFallbackRedirect(client_t& client, msg_t* message, const OfferedPak& offered) {
  const std::string base = sv_wwwFallbackURL.Get();
  std::optional<std::string> url =
      base.empty() ? std::nullopt : DownloadURL(client, base, offered.fileName);
  if (!url) {
    client.wwwFallback = false;
    if (base.empty()) {
      Log::Warn("Client '%s': falling back to regular downloading for failed file %s", client.name,
                client.downloadName);
    }
    return false;
  }
  if (TakeNotify(client)) {
    Log::Notice("clientDownload: sending client '%s' to fallback URL '%s'", client.name, base);
  }
  WriteRedirect(client, message, *url, offered.size, base);
  return true;
}

void Unexpected(client_t& client, const std::string& subcommand) {
  Log::Notice("SV_WWWDownload: unexpected wwwdl '%s' for client '%s'", subcommand, client.name);
  SV_DropClientUnlessZombie(client,
                            Str::Format("SV_WWWDownload: unexpected wwwdl %s", subcommand).c_str());
}

}  // namespace

bool SV_WriteDownloadRedirect(client_t& client, msg_t* message) {
  if (!sv_wwwDownload.Get()) return false;
  std::optional<OfferedPak> offered = FindOfferedPak(client);
  if (!offered) {
    Log::Warn("Client '%s': couldn't extract file size for %s", client.name, client.downloadName);
    return false;
  }
  if (client.wwwFallback) return WriteFallbackRedirect(client, message, *offered);

  const std::string base = sv_wwwBaseURL.Get();
  std::optional<std::string> url = DownloadURL(client, base, offered->fileName);
  if (!url) return false;
  if (TakeNotify(client)) Log::Notice("Redirecting client '%s' to %s", client.name, *url);
  WriteRedirect(client, message, *url, offered->size, base);
  return true;
}

void SV_WWWDownload(client_t& client, const Cmd::Args& args) {
  if (args.Argc() < 2) return;
  const std::string& subcommand = args.Argv(1);
  if (!client.wwwRedirected) {
    Unexpected(client, subcommand);
    return;
  }
  if (Str::IsIEqual(subcommand, "ack")) {
    if (client.wwwActive) Log::Warn("dupe wwwdl ack from client '%s'", client.name);
    client.wwwActive = true;
    client.wwwFallback = false;
    return;
  }
  if (!client.wwwActive) {
    Unexpected(client, subcommand);
    return;
  }
  if (Str::IsIEqual(subcommand, "done")) {
    client.downloadName[0] = '\0';
    client.wwwActive = false;
    return;
  }
  bool checksumFailed = Str::IsIEqual(subcommand, "chkfail");
  if (checksumFailed || Str::IsIEqual(subcommand, "fail")) {
    if (checksumFailed) {
      Log::Warn(
          "client '%s' reports that the redirect download for '%s' had wrong checksum.\n\tYou "
          "should check your download redirect configuration.",
          client.name, client.downloadName);
    }
    client.downloadName[0] = '\0';
    client.wwwActive = false;
    client.wwwFallback = true;
    // The client asks again, and gets the fallback.
    SV_SendClientGameState(client);
    return;
  }
  Log::Notice("SV_WWWDownload: unknown wwwdl subcommand '%s' for client '%s'", subcommand,
              client.name);
  SV_DropClientUnlessZombie(
      client, Str::Format("SV_WWWDownload: unknown wwwdl subcommand '%s'", subcommand).c_str());
}
