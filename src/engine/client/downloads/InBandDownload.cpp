// Download blocks inside the server's messages: the file's size in block 0, then numbered chunks
// up to an empty one, each acknowledged with "nextdl".
#include <cstdint>
#include <string>

#include "engine/client/downloads/DownloadInternal.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Format.h"
#include "engine/core/System.h"
#include "engine/filesystem/HomePath.h"
#include "engine/network/Message.h"

namespace {

using Downloads::downloadLog;

// The end of a file is told at once: the server waits for it before the next one.
constexpr int kEndOfFilePackets = 2;

// A chunk: its size, then its bytes. A size beyond a block ends the connection.
int ReadChunk(msg_t* message, uint8_t* data) {
  const int size = uint16_t(MSG_ReadShort(message));
  if (size > Downloads::kMaxChunkSize) {
    Sys::Drop("CL_ParseDownload: Invalid size %d for download chunk.", size);
  }
  downloadLog.Debug("Received block of size %i", size);
  MSG_ReadData(message, data, size);
  // What was read past the end is filler: none of it may reach the file.
  if (message->readcount > message->cursize) {
    Sys::Drop("CL_ParseDownload: the download chunk runs past the end of the message");
  }
  return size;
}

// The redirect's URL, size and prefix length.
void SkipRedirect(msg_t* message) {
  MSG_ReadString(message);
  MSG_ReadLong(message);
  MSG_ReadLong(message);
}

void SkipUnrequested(msg_t* message, int block) {
  Log::Notice("Server sending download, but no download was requested");
  if (block == Downloads::kRedirectBlock) {
    SkipRedirect(message);
  } else {
    if (block == Downloads::kFirstBlock && MSG_ReadLong(message) < 0) MSG_ReadString(message);
    static uint8_t skipped[Downloads::kMaxChunkSize];
    ReadChunk(message, skipped);
  }
  CL_AddReliableCommand("stopdl");
}

// Nothing more of this file is taken: what arrived is thrown away and the next file is asked for.
void Abandon(const char* reason) {
  downloadLog.Notice("Download of '%s' stopped: %s", cls.downloadName, reason);
  CL_AddReliableCommand("stopdl");
  clc.download = FS::File();
  std::error_code err;
  FS::HomePath::DeleteFile(cls.downloadTempName, err);
  cls.downloadName.clear();
  cls.downloadTempName.clear();
  Downloads::cl_downloadName.Set("");
}

void EndOfFile() {
  downloadLog.Debug("Received EOF, closing '%s'", cls.downloadName);
  clc.download = FS::File();
  Downloads::MoveIntoPlace(cls.downloadTempName, cls.downloadName);
  cls.downloadName.clear();
  cls.downloadTempName.clear();
  Downloads::cl_downloadName.Set("");
  Downloads::WritePackets(kEndOfFilePackets);
}

// The chunk of the block the client waits for; false when nothing more is to be done with this
// file in this message.
bool WriteChunk(const uint8_t* data, int size) {
  if (!clc.download) {
    std::error_code err;
    clc.download = FS::HomePath::OpenWrite(cls.downloadTempName, err);
    if (err) {
      Log::Notice("Could not create %s", cls.downloadTempName);
      CL_AddReliableCommand("stopdl");
      return false;
    }
  }
  // A server that sends more than it announced would fill the disk.
  if (int64_t(clc.downloadCount) + size > int64_t(clc.downloadSize)) {
    Abandon(Str::Format("more than the %d bytes announced", clc.downloadSize).c_str());
    return false;
  }
  if (size > 0) {
    std::error_code err;
    clc.download.Write(data, std::size_t(size), err);
    if (err) {
      Abandon(err.message().c_str());
      return false;
    }
  }
  CL_AddReliableCommand(Str::Format("nextdl %d", clc.downloadBlock).c_str());
  ++clc.downloadBlock;
  clc.downloadCount += size;
  Downloads::cl_downloadCount.Set(clc.downloadCount);
  if (size > 0) return true;
  EndOfFile();
  return false;
}

}  // namespace

void CL_ParseDownload(msg_t* message) {
  const int block = MSG_ReadShort(message);
  if (cls.downloadTempName.empty()) {
    SkipUnrequested(message, block);
    return;
  }
  if (block == Downloads::kRedirectBlock) {
    if (clc.wwwDownload) {
      SkipRedirect(message);
    } else {
      Downloads::BeginRedirect(message);
    }
    return;
  }
  if (block == Downloads::kFirstBlock) {
    clc.downloadSize = MSG_ReadLong(message);
    downloadLog.Debug("Starting new direct download of size %i for '%s'", clc.downloadSize,
                      cls.downloadTempName);
    Downloads::cl_downloadSize.Set(clc.downloadSize);
    if (clc.downloadSize < 0) Sys::Drop("%s", MSG_ReadString(message));
  }
  static uint8_t data[Downloads::kMaxChunkSize];
  const int size = ReadChunk(message, data);
  if (block != clc.downloadBlock) {
    downloadLog.Debug("CL_ParseDownload: Expected block %i, got %i", clc.downloadBlock, block);
    return;
  }
  if (WriteChunk(data, size)) return;
  Downloads::Continue();
}
