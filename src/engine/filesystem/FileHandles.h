// The integer file handles of the older engine code, the client and the gamelogic modules.
//
// A handle names a packaged file read whole into memory or a stream on a file under the home path.
// Reads prefer the loaded packages; writes always go to the home path, optionally through
// "<name>.tmp", which replaces the target only when the handle is closed after nothing failed.
// Handles remember their owner (0 the engine, else a gamelogic module's id). Misuse of a handle is
// a drop; input/output errors are logged and turned into the return values. Main thread only: the
// table is not locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Format.h"
#include "engine/filesystem/File.h"

// 1 to kMaxFileHandles - 1 index the handle table; 0 means "no file".
using fsHandle_t = int;

constexpr int kMaxFileHandles = 64;
// FS_Printf output beyond this buffer (terminator included) is cut.
constexpr std::size_t kPrintfBufferSize = 4096;

// FS_Seek origins, which differ from the standard ones.
enum fsOrigin_t : int { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 };

struct fsHandleData_t {
  bool isOpen = false;
  // Read from the packages into fileData.
  bool isPakFile = false;
  // When present the handle writes to renamePath + ".tmp", and a clean close moves that file onto
  // renamePath (an absolute path under the home path).
  std::optional<std::string> renamePath;
  int owner = 0;
  // Flush after every write.
  bool forceFlush = false;
  // A write or flush failed: the temporary file is incomplete and must not replace the target.
  bool writeFailed = false;
  FS::File file;
  std::string fileData;
  std::int64_t filePos = 0;
};

// Without a handle out: 1 when the name is in the packages or under the home path, else 0, and
// nothing is opened. With one: the file's length, or -1 with *handle = 0.
int FS_FOpenFileRead(std::string_view name, fsHandle_t* handle);
// Opens the name under the home path for writing (through "<name>.tmp" when temporary); 0 when it
// cannot be opened.
fsHandle_t FS_FOpenFileWrite(std::string_view name, bool temporary = false);
// Bytes read, short at the end of the file; 0 on a read error.
int FS_Read(void* buffer, int length, fsHandle_t handle);
// length, or 0 on a write error.
int FS_Write(const void* buffer, int length, fsHandle_t handle);
// 0, or -1 when a disk seek fails. Packaged files accept any position; reads outside give 0 bytes.
int FS_Seek(fsHandle_t handle, std::int64_t offset, int origin);
// The read position; -1 when a disk file cannot tell.
std::int64_t FS_FTell(fsHandle_t handle);
// 0, or -1 when the close or the replacement of the target failed; handle 0 does nothing.
int FS_FCloseFile(fsHandle_t handle);

template <typename... Args>
void FS_Printf(fsHandle_t handle, std::string_view format, const Args&... args) {
  std::string text = Str::Format(format, args...);
  if (text.size() >= kPrintfBufferSize) text.resize(kPrintfBufferSize - 1);
  FS_Write(text.data(), int(text.size()), handle);
}

// The whole file in a new NUL-terminated buffer (released with FS_FreeFile), or only its length
// when buffer is null; -1 when it cannot be opened.
int FS_ReadFile(std::string_view name, void** buffer);
void FS_FreeFile(void* buffer);
// Writes the whole file under the home path at once; errors are logged.
void FS_WriteFile(std::string_view name, const void* buffer, int length);
// Deletes the name under the home path; errors are logged. Always 0.
int FS_Delete(std::string_view name);
// The packaged files directly in directory, then the home path's entries in it, whose names end
// in extension (any when null); only sub-directories, without their "/", when extension is "/".
// A null-terminated list of *numFiles new names, released with FS_FreeFileList.
char** FS_ListFiles(std::string_view directory, const char* extension, int* numFiles);
void FS_FreeFileList(char** list);

// The first closed entry, reset and owned by the engine (0); drops when all are open.
fsHandle_t FS_AllocHandle();
// The entry of an open handle; drops for a handle out of range, a closed handle, or writing to a
// packaged file.
fsHandleData_t& FS_CheckHandle(fsHandle_t handle, bool writing);
// handle itself (0 is accepted as is) when it is open and belongs to owner; drops otherwise.
fsHandle_t FS_CheckHandleOwner(fsHandle_t handle, int owner);
// Closes everything owner left open. Temporary writes are abandoned: the target keeps its old
// contents and the temporary file is deleted.
void FS_CloseOwnerHandles(int owner);
// The entry of an allocated handle, open or not, for the services that open files into handles
// themselves (module files under "game/"). handle must be in range.
fsHandleData_t& FS_HandleData(fsHandle_t handle);
