/*
 * Runs one HTTP transfer through libcurl, from setup to verdict. Start builds the handles, and
 * Step lets libcurl move data, during which body pieces pass through the static Write to the
 * subclass's OnData. The answer is kept in status_, which the callback and Step share: a verdict
 * from the body ends the transfer early, otherwise Finish judges libcurl's result and the HTTP
 * code. Start must come before Step, since the status is FAILED until a transfer has been added.
 */
#include "engine/client/downloads/CurlDownload.h"

#include <algorithm>
#include <utility>

#include "engine/client/downloads/DownloadInternal.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/Version.h"

namespace Downloads {

namespace {

constexpr long kHttpOK = 200;

std::string UserAgent() {
  return Str::Format("%s/%s %s", Version::kGameName, Version::kVersionNumber, curl_version());
}

}  // namespace

// An easy handle has to leave its multi handle before either is cleaned up, so the order matters.
// Each step has its own guard because Start can stop partway through the setup.
CurlDownload::~CurlDownload() {
  if (added_) {
    CURLMcode code = curl_multi_remove_handle(multi_, easy_);
    if (code != CURLM_OK)
      downloadLog.Warn("curl_multi_remove_handle error: %s", curl_multi_strerror(code));
  }
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) {
    CURLMcode code = curl_multi_cleanup(multi_);
    if (code != CURLM_OK)
      downloadLog.Warn("curl_multi_cleanup error: %s", curl_multi_strerror(code));
  }
}

// Called by libcurl from inside curl_multi_perform, with the object set as CURLOPT_WRITEDATA. A
// 1000-byte piece answered with FINISHED returns 1001, so a success also stops the transfer; Step
// therefore looks at status_ before it asks libcurl for a result.
std::size_t CurlDownload::Write(char* data, std::size_t size, std::size_t count, void* self) {
  auto* download = static_cast<CurlDownload*>(self);
  const std::size_t length = size * count;
  download->status_ = download->OnData(data, length);
  // Any other count than the one given makes libcurl abort the transfer.
  return download->status_ == IN_PROGRESS ? length : length + 1;
}

bool CurlDownload::SetOptions(const std::string& url) {
  const std::string agent = UserAgent();
  const std::string referer = Str::Format("bxq://%s", Cvar_VariableString("cl_currentServerIP"));
  // The option calls all run while the array is filled; the loop then reports the first that
  // failed. libcurl copies the strings, so the locals may end with this function.
  const struct {
    CURLcode code;
    const char* failure;
  } steps[] = {
      {curl_easy_setopt(easy_, CURLOPT_USERAGENT, agent.c_str()),
       "Setting CURLOPT_USERAGENT failed"},
      {curl_easy_setopt(easy_, CURLOPT_REFERER, referer.c_str()), "Setting CURLOPT_REFERER failed"},
      {curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()), "Setting CURLOPT_URL failed"},
      {curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http"), "Setting CURLOPT_PROTOCOLS failed"},
      {curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlDownload::Write),
       "Setting CURLOPT_WRITEFUNCTION failed"},
      {curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this), "Setting CURLOPT_WRITEDATA failed"},
      {curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L), "Setting CURLOPT_FAILONERROR failed"},
  };
  for (const auto& step : steps) {
    if (step.code != CURLE_OK) {
      downloadLog.Warn("%s", step.failure);
      return false;
    }
  }
  return true;
}

void CurlDownload::Start(const std::string& url) {
  multi_ = curl_multi_init();
  if (multi_ == nullptr) {
    downloadLog.Warn("curl_multi_init returned null");
    return;
  }
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    downloadLog.Warn("curl_easy_init returned null");
    return;
  }
  if (!SetOptions(url)) return;
  CURLMcode code = curl_multi_add_handle(multi_, easy_);
  if (code != CURLM_OK) {
    downloadLog.Warn("curl_multi_add_handle error: %s", curl_multi_strerror(code));
    // Freed and nulled here so that the destructor does not clean it up a second time.
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
    return;
  }
  added_ = true;
  status_ = IN_PROGRESS;
}

void CurlDownload::Step() {
  if (status_ != IN_PROGRESS) return;
  int running = 0;
  CURLMcode code = curl_multi_perform(multi_, &running);
  if (code != CURLM_OK) {
    downloadLog.Warn("curl_multi_perform error: %s", curl_multi_strerror(code));
    status_ = FAILED;
    return;
  }
  // The body decided it, or the transfer goes on.
  if (status_ != IN_PROGRESS || running > 0) return;
  Finish();
}

void CurlDownload::Finish() {
  CURLMsg* message = nullptr;
  int left = 0;
  while ((message = curl_multi_info_read(multi_, &left)) != nullptr &&
         message->msg != CURLMSG_DONE) {
  }
  if (message == nullptr) {
    downloadLog.Warn("Unexpected lack of msg");
    status_ = FAILED;
    return;
  }
  if (message->data.result != CURLE_OK) {
    downloadLog.Notice("Download request terminated with error: %s",
                       curl_easy_strerror(message->data.result));
    status_ = FAILED;
    return;
  }
  // CURLOPT_FAILONERROR turns codes from 400 up into an error result, but a 204 or a 302 still
  // arrives as CURLE_OK and is refused here.
  long response = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response);
  if (response != kHttpOK) {
    downloadLog.Notice("Download failed: returned HTTP %d", int(response));
    status_ = FAILED;
    return;
  }
  status_ = OnComplete();
}

// The marker may arrive split anywhere, so each piece is matched against what is left of it. For a
// 27-character marker, a piece of 10 leaves 17; a following piece of 30 is compared in its first
// 17 only, and what comes after the marker is ignored.
CurlDownload::Status PakserverCheck::OnData(const char* data, std::size_t size) {
  const std::size_t compared = std::min(size, expected_.size());
  if (std::string_view(data, compared) != expected_.substr(0, compared)) return FAILED;
  expected_.remove_prefix(compared);
  return expected_.empty() ? FINISHED : IN_PROGRESS;
}

// A body that ends before the whole marker is not a package server's.
CurlDownload::Status PakserverCheck::OnComplete() {
  downloadLog.Debug("PAKSERVER ended %d bytes before the end of its marker", int(expected_.size()));
  return FAILED;
}

FileDownload::~FileDownload() { file_ = FS::File(); }

CurlDownload::Status FileDownload::OnData(const char* data, std::size_t size) {
  // Tested before the write, so a piece that goes too far leaves nothing in the file. With 3500
  // announced and 3000 written, 500 more bytes pass and 501 fail.
  if (written_ + int64_t(size) > maxSize_) {
    downloadLog.Notice("Download is larger than the %d bytes announced", int(maxSize_));
    return FAILED;
  }
  std::error_code err;
  file_.Write(data, size, err);
  if (err) {
    downloadLog.Notice("Error writing to download file: %s", err.message());
    return FAILED;
  }
  written_ += int64_t(size);
  cl_downloadCount.Set(cl_downloadCount.Get() + int(size));
  return IN_PROGRESS;
}

}  // namespace Downloads
