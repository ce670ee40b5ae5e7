// One HTTP transfer over a libcurl multi handle of its own, driven a step at a time from the
// client frame, and its two kinds: the check of a package server's marker file and the download
// of a file. Only plain HTTP is spoken and redirects are not followed. Main thread only.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/filesystem/File.h"

namespace Downloads {

class CurlDownload {
 public:
  enum Status : int32_t { IN_PROGRESS = 0, FINISHED = 1, FAILED = 2 };

  CurlDownload(const CurlDownload&) = delete;
  CurlDownload& operator=(const CurlDownload&) = delete;
  virtual ~CurlDownload();

  // Sets the transfer of the URL up; the status stays FAILED when any part of that fails.
  void Start(const std::string& url);
  // Runs the transfer as far as it goes without waiting; the status tells what came of it.
  void Step();
  Status GetStatus() const { return status_; }

 protected:
  CurlDownload() = default;
  // A piece of the body; the status to go on with (IN_PROGRESS to take more).
  virtual Status OnData(const char* data, std::size_t size) = 0;
  // The body ended with HTTP 200 while OnData still took more.
  virtual Status OnComplete() { return FINISHED; }

 private:
  static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self);
  bool SetOptions(const std::string& url);
  void Finish();

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool added_ = false;
  Status status_ = FAILED;
};

// The package server's marker file: its body must begin with the whole expected text.
class PakserverCheck final : public CurlDownload {
 public:
  explicit PakserverCheck(std::string_view expected) : expected_(expected) {}

 private:
  Status OnData(const char* data, std::size_t size) override;
  Status OnComplete() override;

  std::string_view expected_;  // what is still to be matched
};

// A file written as it arrives; never more than the size the server announced.
class FileDownload final : public CurlDownload {
 public:
  FileDownload(FS::File file, int64_t maxSize) : file_(std::move(file)), maxSize_(maxSize) {}
  ~FileDownload() override;

 private:
  Status OnData(const char* data, std::size_t size) override;

  FS::File file_;
  int64_t maxSize_;
  int64_t written_ = 0;
};

}  // namespace Downloads
