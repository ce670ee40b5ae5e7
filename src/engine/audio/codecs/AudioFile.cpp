/*
 * Finds a sound file among the packages and decodes it with the codec that its extension selects.
 * An exact name wins; otherwise the known extensions are tried on the name.
 */
#include "engine/audio/codecs/AudioFile.h"

#include <string_view>

#include "engine/audio/al/AudioLog.h"
#include "engine/audio/codecs/Codecs.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"

namespace Audio {
namespace {

struct Codec {
  const char* extension;
  AudioData (*load)(std::string_view filename);
};

// The order decides ties between files of one package.
constexpr Codec kCodecs[] = {
    {".wav", LoadWavCodec},
    {".opus", LoadOpusCodec},
    {".ogg", LoadOggCodec},
};

}  // namespace

// Package order beats codec order: an .ogg in an earlier package wins over a .wav in a later one.
// Returns the row in kCodecs, or -1 when no file matches.
int FindCodecCandidate(const std::string& name) {
  int found = -1;
  const FS::LoadedPakInfo* foundPak = nullptr;
  for (int row = 0; row < int(std::size(kCodecs)); ++row) {
    const FS::LoadedPakInfo* pak = FS::PakPath::LocateFile(name + kCodecs[row].extension);
    // Entries of the load-ordered list compare by position: earlier is lower.
    if (pak != nullptr && (foundPak == nullptr || pak < foundPak)) {
      found = row;
      foundPak = pak;
    }
  }
  return found;
}

AudioData LoadAudioFile(std::string name) {
  const std::string extension = FS::Path::Extension(name);
  if (!extension.empty()) {
    for (const Codec& codec : kCodecs) {
      if (extension == codec.extension && FS::PakPath::FileExists(name)) return codec.load(name);
    }
  }
  int row = FindCodecCandidate(name);
  // For a missing "a.wav" the first search tries "a.wav.opus" and the like; this one then finds
  // "a.opus".
  if (row < 0 && !extension.empty()) {
    name = FS::Path::StripExtension(name);
    row = FindCodecCandidate(name);
  }
  if (row < 0) {
    // The file can exist and still be unplayable, when its extension has no codec.
    if (FS::PakPath::FileExists(name)) {
      audioLogger.Warn("No codec available for opening %s.", name);
    } else {
      audioLogger.Notice("Sound file '%s' not found.", name);
    }
    return {};
  }
  return kCodecs[row].load(name + kCodecs[row].extension);
}

}  // namespace Audio
