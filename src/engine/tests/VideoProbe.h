// What ffmpeg's probe says of the video stream of a file, for the tests of AVI captures.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace TestSupport {

// The "codec_name=...", "r_frame_rate=..." and "nb_read_frames=..." lines of the first video
// stream, or the probe's complaint.
inline std::string ProbeVideo(const std::string& path) {
  const std::string command =
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 '" +
      path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) != 0;) {
    output.append(buffer, got);
  }
  const int status = pclose(pipe);
  if (status != 0) output += "ffprobe exited with " + std::to_string(status);
  return output;
}

// Decodes frame index of the video into a PNG file; false when ffmpeg failed.
inline bool ExtractVideoFrame(const std::string& video, int index, const std::string& png) {
  const std::string command = "ffmpeg -v error -y -i '" + video + "' -vf 'select=eq(n\\," +
                              std::to_string(index) + ")' -frames:v 1 '" + png + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace TestSupport
