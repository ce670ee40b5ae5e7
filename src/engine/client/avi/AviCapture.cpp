/*
 * Writes captured frames to an AVI file whose sizes are known only at the end. Opening writes a
 * header with zero sizes and starts a separate index file; each frame then adds a chunk to the one
 * and an entry to the other. Closing appends the index to the video and writes the header again
 * with the final sizes. The shared capture state holds the running totals, and
 * CL_CaptureVideoFrame asks the renderer for frames and sets how far game time moves.
 */
#include "engine/client/avi/AviCapture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "engine/client/avi/AviHeader.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/filesystem/HomePath.h"

namespace {

// The kept name, which names the index file and the next file of a roll-over.
constexpr std::size_t kMaxKeptName = 63;
// Four fields of four bytes: chunk id, flags, offset and size.
constexpr int kIndexEntrySize = 16;
// The chunk header and index entry a frame adds, and the pad byte.
constexpr int kFrameOverhead = 14;
constexpr std::size_t kIndexCopyBlock = 2048;
// "AVIIF_KEYFRAME": every frame stands alone.
constexpr int kKeyFrame = 16;

// Assigning an empty value ends a capture and clears its totals. The frame buffers stay outside it
// for that reason.
struct AviCapture {
  bool open = false;
  FS::File file;
  FS::File indexFile;
  std::string fileName;
  std::string indexName;
  int fileSize = 0;
  int moviSize = 0;
  int numIndices = 0;
  int numVideoFrames = 0;
  int numAudioFrames = 0;
  int maxRecordSize = 0;
  int frameRate = 0;
  int framePeriod = 0;
  int width = 0;
  int height = 0;
  bool motionJpeg = false;
};

// Outlive the capture: a list the render thread still runs, or one built before a roll-over,
// writes into them after the capture closed. Reused by the next capture of the same size.
struct FrameBuffers {
  std::vector<uint8_t> capture;
  std::vector<uint8_t> encode;
};

AviCapture afd;
FrameBuffers frameBuffers;
// The totals are ints, so a file may not grow past INT32_MAX bytes.
int64_t sizeLimit = INT32_MAX;

// Writes the lowest byte first, whatever the host's byte order: 300 becomes 2C 01 00 00.
void PutU32(uint8_t* out, int value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(unsigned(value) >> (8 * i));
}

// Before the end the sizes are given as 0. The final RIFF size leaves out the 8 bytes of its own
// tag and size field.
Avi::HeaderFields HeaderFields(bool final) {
  return {
      afd.framePeriod,         afd.frameRate,      afd.width,         afd.height,
      afd.motionJpeg,          afd.numVideoFrames, afd.maxRecordSize, final ? afd.fileSize - 8 : 0,
      final ? afd.moviSize : 0};
}

// Ends the capture where it stands, so that the drop's disconnect finds nothing to close.
[[noreturn]] void FailWrite() {
  // Copied first, because the reset clears the name that the deletion needs.
  const std::string indexName = afd.indexName;
  afd = {};
  std::error_code ignored;
  FS::HomePath::DeleteFile(indexName, ignored);
  Sys::Drop("Failed to write avi file");
}

void Write(const FS::File& file, const void* data, std::size_t length) {
  std::error_code err;
  file.Write(data, length, err);
  if (err) FailWrite();
}

void Seek(const FS::File& file, int64_t offset) {
  std::error_code err;
  file.Seek(offset, SEEK_SET, err);
  if (err) FailWrite();
}

void Close(FS::File& file) {
  std::error_code err;
  file.Close(err);
  if (err) FailWrite();
}

void AllocateBuffers() {
  // A negative size would turn into a huge unsigned number, so it counts as 0.
  const std::size_t width = std::size_t(std::max(afd.width, 0));
  const std::size_t height = std::size_t(std::max(afd.height, 0));
  try {
    // 15 spare bytes per row and 15 more overall are enough to align the start and the rows to 16
    // bytes. The encode rows are rounded up to 4 bytes: a width of 5 needs 15 and gets 16.
    frameBuffers.capture.assign(height * (3 * width + 15) + 15, 0);
    frameBuffers.encode.assign(height * ((3 * width + 3) & ~std::size_t(3)), 0);
  } catch (const std::bad_alloc&) {
    Sys::Error("Z_Malloc: Out of memory");
  }
}

// Just a warning; the capture goes on without sound.
void WarnOfAudioCapture() {
  const cvar_t* initSound = Cvar_FindVar("s_initsound");
  if (initSound != nullptr && initSound->integer != 0 &&
      Str::IsIEqual(Cvar_VariableString("s_backend"), "OpenAL")) {
    Log::Warn("Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture");
  }
}

bool OpenFiles(std::string_view name, const std::string& indexName) {
  std::error_code err;
  afd.file = FS::HomePath::OpenWrite(name, err);
  if (err) {
    Log::Warn("Could not open %s for writing: %s", name, err.message());
    return false;
  }
  afd.indexFile = FS::HomePath::OpenWrite(indexName, err);
  if (err) {
    Log::Warn("Could not open %s for writing: %s", indexName, err.message());
    // Both files or neither: the video file is let go when the index cannot be opened.
    afd.file = {};
    return false;
  }
  return true;
}

// The collected index appended to the file; false when it cannot be read back or is empty.
bool AppendIndex() {
  std::error_code err;
  FS::File index = FS::HomePath::OpenFile(afd.indexName, FS::OpenMode::MODE_READ, err);
  if (err) return false;
  const uint64_t length = index.Length(err);
  if (err || length == 0) return false;
  uint8_t block[kIndexCopyBlock];
  for (uint64_t copied = 0; copied < length;) {
    const std::size_t got = index.Read(block, sizeof(block), err);
    // Reading nothing before the full length is reached would loop forever, so it ends the capture
    // like a failed write.
    if (err || got == 0) FailWrite();
    Write(afd.file, block, got);
    copied += got;
  }
  // The final header is built from fileSize, so the index must be counted before that.
  afd.fileSize += int(length);
  // Let go before the deletion, since some platforms refuse to delete an open file.
  index = {};
  FS::HomePath::DeleteFile(afd.indexName, err);
  return true;
}

}  // namespace

bool CL_OpenAVIForWriting(std::string_view name) {
  if (afd.open) return false;
  afd = {};
  const float rate = Cvar_VariableValue("cl_aviFrameRate");
  // Written as a negation so that NaN is refused too.
  if (!(rate >= 1.0f)) {
    Log::Warn("cl_aviFrameRate must be ≥ 1");
    return false;
  }
  // The video is opened under the full name, but the index, the log message and the next file of a
  // roll-over use at most 63 characters of it.
  const std::string keptName(name.substr(0, kMaxKeptName));
  const std::string indexName = keptName + ".index.dat";
  if (!OpenFiles(name, indexName)) return false;

  afd.fileName = keptName;
  afd.indexName = indexName;
  // Capped before the conversion, as a float too large for an int has no defined result.
  afd.frameRate = int(std::min(rate, float(INT_MAX / 2)));
  // Microseconds per frame: a rate of 25 gives 40000.
  afd.framePeriod = int(1000000.0 / afd.frameRate);
  afd.width = cls.glconfig.vidWidth;
  afd.height = cls.glconfig.vidHeight;
  afd.motionJpeg = Cvar_VariableValue("cl_aviMotionJpeg") != 0.0f;
  AllocateBuffers();
  WarnOfAudioCapture();

  const auto header = Avi::BuildHeader(HeaderFields(false));
  Write(afd.file, header.data(), header.size());
  afd.fileSize = Avi::kHeaderSize;
  // The last four bytes are the index size, 0 until CL_CloseAVI fills it in.
  uint8_t indexStart[8] = {'i', 'd', 'x', '1', 0, 0, 0, 0};
  Write(afd.indexFile, indexStart, sizeof(indexStart));
  afd.open = true;
  // The list size includes its own four-byte "movi" tag.
  afd.moviSize = 4;
  return true;
}

bool CL_VideoRecording() { return afd.open; }

void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size) {
  if (!afd.open || size < 0) return;
  // Summed in 64 bits so that the check itself cannot overflow. The index entries count because
  // they are appended to the same file on closing.
  if (int64_t(afd.fileSize) + size + int64_t(kIndexEntrySize) * afd.numIndices + kFrameOverhead >
      sizeLimit) {
    // Built before CL_CloseAVI, which clears the name. The frame that triggers the change is
    // written to neither file.
    const std::string next = afd.fileName + "_";
    CL_CloseAVI();
    CL_OpenAVIForWriting(next);
    return;
  }
  // Taken before fileSize grows, so it gives where this chunk begins, counted from the movi list
  // and not from the start of the file.
  const int chunkOffset = afd.fileSize - Avi::kMoviOffset - 8;
  // RIFF chunks are padded to an even length: 101 bytes take 102. The chunk header and index keep
  // the real size, 101, while the totals grow by 110 with the 8-byte header.
  const int paddedSize = (size + 1) & ~1;
  uint8_t chunkHeader[8] = {'0', '0', 'd', 'c'};
  PutU32(chunkHeader + 4, size);
  Write(afd.file, chunkHeader, sizeof(chunkHeader));
  Write(afd.file, buffer, std::size_t(size));
  if (paddedSize != size) {
    const uint8_t pad = 0;
    Write(afd.file, &pad, 1);
  }
  afd.fileSize += paddedSize + 8;
  afd.moviSize += paddedSize + 8;
  afd.maxRecordSize = std::max(afd.maxRecordSize, size);
  ++afd.numVideoFrames;

  uint8_t entry[kIndexEntrySize] = {'0', '0', 'd', 'c'};
  PutU32(entry + 4, kKeyFrame);
  PutU32(entry + 8, chunkOffset);
  PutU32(entry + 12, size);
  Write(afd.indexFile, entry, sizeof(entry));
  ++afd.numIndices;
}

// The order matters: the index gets its size and is closed, then it is appended, and the header
// comes last because it needs the complete file size. If the index cannot be appended, the video
// keeps its first header and the result is false.
bool CL_CloseAVI() {
  if (!afd.open) return false;
  afd.open = false;
  uint8_t indexSize[4];
  // Ten frames give 160 bytes, written at offset 4, just behind the "idx1" tag.
  PutU32(indexSize, afd.numIndices * kIndexEntrySize);
  Seek(afd.indexFile, 4);
  Write(afd.indexFile, indexSize, sizeof(indexSize));
  Close(afd.indexFile);
  if (!AppendIndex()) {
    afd = {};
    return false;
  }
  Seek(afd.file, 0);
  const auto header = Avi::BuildHeader(HeaderFields(true));
  Write(afd.file, header.data(), header.size());
  Close(afd.file);
  Log::Notice("Wrote %d:%d frames to %s", afd.numVideoFrames, afd.numAudioFrames, afd.fileName);
  afd = {};
  return true;
}

// Returns msec unchanged unless a capture is open in an active game and msec is not 0.
int CL_CaptureVideoFrame(int msec) {
  if (msec == 0 || !afd.open || cls.state != CA_ACTIVE) return msec;
  const float rate = Cvar_VariableValue("cl_aviFrameRate");
  if (rate == 0.0f) return msec;
  if (re.TakeVideoFrame != nullptr) {
    // Just asks for the frame; the encoded bytes arrive through CL_WriteAVIVideoFrame.
    re.TakeVideoFrame(afd.width, afd.height, frameBuffers.capture.data(),
                      frameBuffers.encode.data(), afd.motionJpeg);
  }
  // The video plays at its rate: each frame passes the game time one frame of it shows.
  const float timescale = com_timescale != nullptr ? com_timescale->value : 1.0f;
  // Rounded up to whole milliseconds: 30 frames per second give 33.3, so 34; at a timescale of
  // 0.5, 16.7 becomes 17.
  const double length = std::ceil(1000.0f / rate * timescale);
  // Catches zero, negative and NaN lengths, and still moves time on by 1 ms.
  if (!(length >= 1.0)) return 1;
  return int(std::min(length, double(INT_MAX)));
}

// A small limit lets a test reach the roll-over with little data. It stays in force for later
// captures until it is set again.
void CL_SetAVISizeLimitForTests(int64_t limit) { sizeLimit = limit; }
