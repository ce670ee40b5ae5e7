// The download phase of a gamestate: the list of what is missing, one download after the other,
// and the end of the phase.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/downloads/DownloadInternal.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/packets/ClientPackets.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/client/subsystems/ClientSubsystems.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakInfo.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"

namespace Downloads {

Log::Logger downloadLog("client.pakDownload");
// Holds the remote package name during an in-band download and the URL once a redirect has taken
// over.
Cvar::Cvar<std::string> cl_downloadName("cl_downloadName", "name of the package being downloaded",
                                        Cvar::TEMPORARY, "");
Cvar::Cvar<int> cl_downloadSize("cl_downloadSize", "size of the package being downloaded",
                                Cvar::TEMPORARY, 0);
Cvar::Cvar<int> cl_downloadCount("cl_downloadCount", "bytes of a file downloaded", Cvar::TEMPORARY,
                                 0);
Cvar::Cvar<int> cl_downloadTime("cl_downloadTime", "time the current download was requested",
                                Cvar::TEMPORARY, 0);

// Only a whole entry counts: it must follow an '@' and end at another '@' or at the end of the
// list. In "@pkg/ab.cvk@pkg/a", the path "pkg/a" is first found inside "pkg/ab.cvk", is rejected
// because 'b' follows, and then matches the second entry.
bool ListHas(std::string_view list, std::string_view path) {
  for (std::size_t at = list.find(path); at != std::string_view::npos;
       at = list.find(path, at + 1)) {
    const std::size_t end = at + path.size();
    if (at > 0 && list[at - 1] == '@' && (end == list.size() || list[end] == '@')) return true;
  }
  return false;
}

void Continue() {
  if (clc.downloadList[0] != '\0') {
    CL_NextDownload();
  } else {
    CL_DownloadsComplete();
  }
}

void WritePackets(int count) {
  for (int i = 0; i < count; ++i) CL_WritePacketUnlessDemo();
}

void MoveIntoPlace(const std::string& from, const std::string& to) {
  std::error_code err;
  // MoveFile takes the destination first. A failure is only logged, so the callers go on to the
  // next download.
  FS::HomePath::MoveFile(to, from, err);
  if (err) downloadLog.Notice("Failed to move '%s' to '%s': %s", from, to, err.message());
}

}  // namespace Downloads

namespace {

using Downloads::downloadLog;

// The packets that tell the server at once that the client loaded the level.
constexpr int kLoadedPackets = 3;

bool DownloadsAllowed() { return Cvar_VariableValue("cl_allowDownload") != 0; }

// A package fetched over HTTP that is still missing came with another checksum than the server's:
// it is deleted, and no redirect fetches it again.
void DeleteBadChecksums(const std::vector<FS::MissingPak>& missing) {
  if (!DownloadsAllowed()) return;
  for (const FS::MissingPak& pak : missing) {
    if (FS::FindPakWithVersion(pak.name, pak.version) == nullptr) continue;
    // Both names are tried because CL_BuildDownloadList may have chosen either one:
    // "pkg/nosuch_1.0.cvk", or "pkg/nosuch_1.0_deadbeef.cvk" when the plain name was already
    // taken.
    for (std::optional<uint32_t> checksum : {std::optional<uint32_t>(), {pak.checksum}}) {
      const std::string local = "pkg/" + FS::MakePakName(pak.name, pak.version, checksum);
      if (!Downloads::ListHas(clc.redirectedList, local)) continue;
      Log::Warn(
          "file %s obtained through download redirect has wrong checksum\tthis likely means the "
          "server configuration is broken",
          local);
      // The 1 is for the '@', and the strict comparison leaves room for a terminator. An entry
      // that does not fit is left out whole, since a cut name would match nothing in ListHas.
      if (clc.badChecksumList.size() + local.size() + 1 < Downloads::kMaxListChars) {
        clc.badChecksumList += "@" + local;
        downloadLog.Debug("bad checksums: %s", clc.badChecksumList);
      } else {
        Log::Warn("badChecksumList overflowed (%s)", clc.badChecksumList);
      }
      std::error_code err;
      FS::HomePath::DeleteFile(local, err);
      if (err)
        Sys::Drop("FS_DeletePaksWithBadChecksum: couldn't delete %s: %s", local, err.message());
    }
  }
}

void Append(const std::string& part) {
  T_strcat(clc.downloadList, sizeof(clc.downloadList), part.c_str());
}

}  // namespace

void CL_BuildDownloadList(const std::vector<FS::MissingPak>& missing) {
  // The server's names become files of the home path: only plain package file names do.
  for (const FS::MissingPak& pak : missing) {
    // This check has a loop of its own so that one bad name drops before any file is deleted or
    // the list is touched.
    const std::string remote = FS::MakePakName(pak.name, pak.version, pak.checksum);
    if (!FS::Path::IsValid(remote, false) || remote.find('/') != std::string::npos) {
      Sys::Drop("Invalid package name %s", remote);
    }
  }
  // Must run before redirectedList is cleared: that list is how it knows which files came over
  // HTTP.
  DeleteBadChecksums(missing);
  clc.redirectedList.clear();
  clc.downloadList[0] = '\0';
  if (!DownloadsAllowed()) return;
  for (const FS::MissingPak& pak : missing) {
    const std::string remote = FS::MakePakName(pak.name, pak.version, pak.checksum);
    const std::string plain = "pkg/" + FS::MakePakName(pak.name, pak.version, std::nullopt);
    // A plain file that is still there is kept, and the new package gets the name with the
    // checksum beside it. This is asked after DeleteBadChecksums, so a file just deleted frees its
    // plain name again.
    const std::string local = FS::HomePath::FileExists(plain) ? "pkg/" + remote : plain;
    for (const std::string& part : {std::string("@"), remote, std::string("@"), local})
      Append(part);
  }
}

void CL_NextDownload() {
  downloadLog.Debug("CL_NextDownload downloadList is '%s'", clc.downloadList);
  std::string_view list = clc.downloadList;
  if (!list.empty() && list[0] == '@') list.remove_prefix(1);
  const std::size_t remoteEnd = list.find('@');
  if (remoteEnd == std::string_view::npos) {
    CL_DownloadsComplete();
    return;
  }
  const std::string remote(list.substr(0, remoteEnd));
  list.remove_prefix(remoteEnd + 1);
  const std::size_t localEnd = list.find('@');
  const std::string local(list.substr(0, localEnd));
  // The rest keeps its leading '@'. It is copied into a string of its own because list is a view
  // of clc.downloadList, which the next line overwrites.
  const std::string rest(localEnd == std::string_view::npos ? "" : list.substr(localEnd));
  T_strncpyz(clc.downloadList, rest.c_str(), sizeof(clc.downloadList));

  downloadLog.Debug("Requesting the download of '%s', with remote name '%s'", local, remote);
  cls.downloadName = local;
  // A temporary name that is not empty also tells CL_ParseDownload that a download was requested;
  // with an empty one, blocks are skipped and answered with "stopdl".
  cls.downloadTempName = local + ".tmp";
  Downloads::cl_downloadName.Set(remote);
  Downloads::cl_downloadSize.Set(0);
  Downloads::cl_downloadCount.Set(0);
  Downloads::cl_downloadTime.Set(cls.realtime);
  // CL_ParseDownload writes only the block with this number, so each file has to start again at 0.
  clc.downloadBlock = 0;
  clc.downloadCount = 0;
  CL_AddReliableCommand(Str::Format("download %s", Cmd_QuoteString(remote.c_str())).c_str());
  // Set on the request, not on success: even if this download is abandoned, the phase ends by
  // reloading the packages.
  cls.downloadRestart = true;
}

// The flag picks one of two endings. It is cleared at once, so that a later call with nothing
// newly requested goes on to load the level.
void CL_DownloadsComplete() {
  if (cls.downloadRestart) {
    cls.downloadRestart = false;
    downloadLog.Debug("Downloaded something, reload the paks");
    const std::string paks = Cvar_VariableString("sv_paks");
    downloadLog.Debug(" The paks to load are '%s'", paks);
    FS::PakPath::ClearPaks();
    FS_LoadServerPaks(paks, clc.demoplaying);
    CL_AddReliableCommand("donedl");
    CL_ClearDownloadInfo();
    return;
  }
  CL_SetState(CA_LOADING);
  // No event loop runs here, unlike in older clients: the message whose gamestate is being
  // parsed lies in the event loop's packet buffer, which the next packet would overwrite before
  // the rest of the message is read.
  CL_ShutdownAndClearHunk();
  // The cgame needs the fresh subsystems, so they start after the shutdown and before
  // CL_InitCGame. The packets go last, once the level has loaded.
  CL_StartSubsystems();
  cls.cgameStarted = true;
  CL_InitCGame();
  Downloads::WritePackets(kLoadedPackets);
}

void CL_ClearDownloadInfo() {
  downloadLog.Debug("Clearing the download info");
  cls.downloadRestart = false;
  cls.downloadName.clear();
  cls.downloadTempName.clear();
  cls.originalDownloadName.clear();
}
