// Downloads over HTTP: the server's redirect, the package server's marker check, the file, and
// what the server is told of the outcome.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "engine/client/downloads/CurlDownload.h"
#include "engine/client/downloads/DownloadInternal.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/filesystem/HomePath.h"
#include "engine/network/Message.h"

namespace {

using Downloads::CurlDownload;
using Downloads::downloadLog;

constexpr const char* kMarkerFile = "PAKSERVER";
// PakserverCheck keeps only a view of this text; a literal lives as long as the program, so the
// view stays valid.
constexpr const char* kMarkerText = "ALLOW_UNRESTRICTED_DOWNLOAD";

bool curlInitialized = false;
// Keeps the abort message to one log line, although CL_WWWDownload comes by again while the abort
// lasts.
bool abortingLogged = false;
// At most one of these two is set: StartCheck ends both before it makes a check, and CheckPassed
// drops the check before it makes the file download.
std::unique_ptr<Downloads::PakserverCheck> check;
std::unique_ptr<Downloads::FileDownload> fileDownload;
// The file download that waits for the check: its URL and the file it goes to.
struct PendingRequest {
  std::string url;
  std::string file;
};
PendingRequest pending;

bool InitCurl() {
  if (curlInitialized) return true;
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
    downloadLog.Warn("Error initializing libcurl");
    return false;
  }
  downloadLog.Debug("Client download subsystem initialized");
  curlInitialized = true;
  return true;
}

// Besides telling the server, this sets the flag that makes CL_WWWDownload return early, so no
// transfer is stepped while it stays set.
void Abort() {
  CL_AddReliableCommand("wwwdl fail");
  clc.wwwDlAborting = true;
}

// The base URL: the URL's first prefixLength characters, ending in '/', with a file after them.
bool BaseURL(const std::string& url, int prefixLength, std::string& base) {
  if (prefixLength <= 1 || std::size_t(prefixLength) + 1 >= url.size() ||
      url[std::size_t(prefixLength) - 1] != '/') {
    downloadLog.Notice("Bad download base path in the redirect");
    return false;
  }
  base = url.substr(0, std::size_t(prefixLength));
  return true;
}

// False leaves the abort to BeginRedirect. The refusal of a bad checksum returns true because it
// has already aborted, and "wwwdl fail" must not be queued twice.
bool StartCheck(const std::string& url, int prefixLength) {
  if (Downloads::ListHas(clc.badChecksumList, cls.originalDownloadName)) {
    downloadLog.Notice("refusing redirect to %s by server (bad checksum)", url);
    Abort();
    return true;
  }
  // Also empties pending, so it has to come before the new request is stored.
  DL_StopDownload();
  std::string base;
  if (!InitCurl() || !BaseURL(url, prefixLength, base)) return false;
  downloadLog.Debug("Checking for PAKSERVER file in %s", base);
  check = std::make_unique<Downloads::PakserverCheck>(kMarkerText);
  // A Start that fails is not noticed here: the status stays FAILED, and CheckPassed finds it on
  // the next step.
  check->Start(base + kMarkerFile);
  pending = {url, cls.downloadTempName};
  Downloads::cl_downloadName.Set(url);
  return true;
}

void Failed() {
  Log::Notice("Download failure while getting '%s'", cls.downloadName);
  Abort();
}

// The names are cleared after their last use here but before Continue, which may start the next
// download and fill them again.
void Finished() {
  downloadLog.Debug("Finished WWW download of '%s', moving it to '%s'", cls.downloadTempName,
                    cls.originalDownloadName);
  clc.download = FS::File();
  Downloads::MoveIntoPlace(cls.downloadTempName, cls.originalDownloadName);
  CL_AddReliableCommand("wwwdl done");
  // DeleteBadChecksums later reads this list to recognise packages that came over HTTP. The 1 is
  // for the '@'.
  if (clc.redirectedList.size() + cls.originalDownloadName.size() + 1 < Downloads::kMaxListChars) {
    clc.redirectedList += "@" + cls.originalDownloadName;
  } else {
    Log::Warn("redirectedList overflow (%s)", clc.redirectedList);
  }
  cls.downloadName.clear();
  cls.downloadTempName.clear();
  cls.originalDownloadName.clear();
  Downloads::cl_downloadName.Set("");
  clc.wwwDownload = false;
  Downloads::Continue();
}

// The check, as far as it got; true once it passed and the file download runs.
bool CheckPassed() {
  check->Step();
  const CurlDownload::Status status = check->GetStatus();
  if (status == CurlDownload::IN_PROGRESS) return false;
  if (status == CurlDownload::FAILED) {
    DL_StopDownload();
    downloadLog.Notice("Download server failed PAKSERVER check");
    Failed();
    return false;
  }
  // With the check gone, later frames go straight to the file download.
  check.reset();
  std::error_code err;
  FS::File file = FS::HomePath::OpenWrite(pending.file, err);
  if (err) {
    downloadLog.Notice("DL_BeginDownload unable to open '%s' for writing: %s", pending.file,
                       err.message());
    Failed();
    return false;
  }
  downloadLog.Debug("Starting HTTP download of %s", pending.url);
  fileDownload = std::make_unique<Downloads::FileDownload>(std::move(file), clc.downloadSize);
  // A failed Start needs no test: Step then does nothing, and CL_WWWDownload reads FAILED right
  // after it.
  fileDownload->Start(pending.url);
  return true;
}

}  // namespace

namespace Downloads {

void BeginRedirect(msg_t* message) {
  // Saved before the URL replaces downloadName: this is the path the finished file moves to and
  // the one compared with the bad checksum list.
  cls.originalDownloadName = cls.downloadName;
  std::string url = MSG_ReadString(message);
  // A URL of 300 characters is cut to 255, which leaves room for a terminator in 256.
  if (url.size() >= kMaxNameChars) url.resize(kMaxNameChars - 1);
  cls.downloadName = url;
  clc.downloadSize = MSG_ReadLong(message);
  const int prefixLength = MSG_ReadLong(message);
  downloadLog.Debug("Server sent us a new WWW DL '%s', size %i, prefix len %i", url,
                    clc.downloadSize, prefixLength);
  cl_downloadSize.Set(clc.downloadSize);
  clc.wwwDownload = true;
  CL_AddReliableCommand("wwwdl ack");
  CL_SetState(CA_DOWNLOADING);
  if (StartCheck(url, prefixLength)) return;
  Abort();
  Log::Notice("Failed to initialize download for '%s'", url);
}

}  // namespace Downloads

void CL_WWWDownload() {
  if (clc.wwwDlAborting) {
    if (!abortingLogged) downloadLog.Debug("CL_WWWDownload: WWWDlAborting");
    abortingLogged = true;
    return;
  }
  if (abortingLogged) {
    downloadLog.Debug("CL_WWWDownload: WWWDlAborting done");
    abortingLogged = false;
  }
  if (check != nullptr && !CheckPassed()) return;
  if (fileDownload == nullptr) {
    Log::Warn("DL_DownloadLoop: unexpected call with no active request");
    Finished();
    return;
  }
  fileDownload->Step();
  const CurlDownload::Status status = fileDownload->GetStatus();
  if (status == CurlDownload::IN_PROGRESS) return;
  // Destroys the FileDownload, and its file with it, before Finished moves that file into place.
  // The status was copied first because it lives in that object.
  DL_StopDownload();
  if (status == CurlDownload::FINISHED) {
    Finished();
  } else {
    Failed();
  }
}

void DL_StopDownload() {
  fileDownload.reset();
  check.reset();
  pending = {};
}

// The transfers must release their handles before libcurl's global cleanup. Clearing the flag lets
// InitCurl set the library up again.
void DL_Shutdown() {
  if (!curlInitialized) return;
  DL_StopDownload();
  curl_global_cleanup();
  curlInitialized = false;
}
