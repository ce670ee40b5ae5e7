/*
 * Turns a console command into a picture file in two stages. The main thread chooses and checks a
 * name, puts a ScreenshotCommand into the frame's command list and reserves the name. When the
 * back end reaches that command, it reads the pixels, encodes them and queues the bytes for
 * writing. Bad arguments, an unusable name or a full list are reported in the first stage, before
 * anything is queued.
 */
#include "engine/renderer/backend/capture/Screenshots.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Command.h"
#include "engine/core/Format.h"
#include "engine/core/LocalTime.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/Path.h"
#include "engine/renderer/backend/capture/ReadPixels.h"
#include "engine/renderer/backend/capture/TgaWriter.h"
#include "engine/renderer/commands/FileWrites.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

enum ScreenshotFormat { kTGA = 0, kJPEG = 1, kPNG = 2 };

constexpr int kMaxCounter = 999;

// Encodes into a buffer of the worst-case size and then cuts it to the size the encoder returns; a
// size of 0 leaves an empty vector.
std::vector<std::uint8_t> EncodeJPEG(const std::vector<std::uint8_t>& pixels, int width,
                                     int height) {
  std::vector<std::uint8_t> encoded(RB_JpegBufferSize(width, height));
  int size = SaveJPGToBuffer(encoded.data(), int(encoded.size()), width, height, pixels.data());
  encoded.resize(std::size_t(size));
  return encoded;
}

std::vector<std::uint8_t> EncodePNGFile(const std::vector<std::uint8_t>& pixels, int width,
                                        int height) {
  EncodedPNG png = EncodePNG(pixels.data(), width, height);
  if (png.bytes == nullptr) return {};
  return std::vector<std::uint8_t>(png.bytes.get(), png.bytes.get() + png.size);
}

std::vector<std::uint8_t> EncodeScreenshot(int format, int x, int y, int width, int height) {
  if (format == kTGA) {
    // The header room lets RB_MakeTGA finish the file in this same block; the other formats encode
    // into a new buffer and need the bare pixels.
    std::vector<std::uint8_t> file = RB_ReadPixels(x, y, width, height, kTgaHeaderSize);
    RB_MakeTGA(file, width, height);
    return file;
  }
  std::vector<std::uint8_t> pixels = RB_ReadPixels(x, y, width, height, 0);
  return format == kPNG ? EncodePNGFile(pixels, width, height) : EncodeJPEG(pixels, width, height);
}

class ScreenshotCmd : public Cmd::StaticCmd {
 public:
  ScreenshotCmd(const char* name, int format, const char* extension)
      : StaticCmd(name, Cmd::RENDERER, Str::Format("take a screenshot in %s format", extension)),
        format_(format),
        extension_(extension) {}

  void Run(const Cmd::Args& args) const override {
    if (!rendererGlobals.registered) {
      Print("ScreenshotCmd: renderer not initialized");
      return;
    }
    if (args.Argc() > 2) {
      PrintUsage(args, "[name]", "");
      return;
    }
    std::string fileName = R_ScreenshotFileName(args.Argc() == 2 ? args.Argv(1) : "", extension_);
    if (fileName.empty()) {
      Print("ScreenshotCmd: Couldn't create a file");
      return;
    }
    // The whole name is checked, prefix included, so an argument such as "../x" is refused here.
    if (!FS::Path::IsValid(fileName, false)) {
      Print("ScreenshotCmd: Filename contains invalid characters: %s", fileName);
      return;
    }
    // Taken only after the checks above, since a command taken from the buffer is part of the
    // frame and must be filled in.
    auto* cmd = R_GetCommandBuffer<ScreenshotCommand>();
    if (cmd == nullptr) {
      Print("ScreenshotCmd: no room for the command this frame, %s not written", fileName);
      return;
    }
    cmd->x = 0;
    cmd->y = 0;
    cmd->width = glConfig.vidWidth;
    cmd->height = glConfig.vidHeight;
    // The command holds the name in a fixed array: a longer name is cut to leave one byte for the
    // terminator, which the + 1 below copies along.
    fileName.resize(std::min(fileName.size(), sizeof(cmd->fileName) - 1));
    std::memcpy(cmd->fileName, fileName.c_str(), fileName.size() + 1);
    cmd->format = format_;
    // Reserves the name as stored, after any cut, so that a second screenshot in the same frame
    // finds it pending and moves to the next counter.
    R_ReserveFileWrite(cmd->fileName);
  }

 private:
  int format_;
  const char* extension_;
};

const ScreenshotCmd screenshotCmd("screenshot", kJPEG, "jpg");
const ScreenshotCmd screenshotTGACmd("screenshotTGA", kTGA, "tga");
const ScreenshotCmd screenshotJPEGCmd("screenshotJPEG", kJPEG, "jpg");
const ScreenshotCmd screenshotPNGCmd("screenshotPNG", kPNG, "png");

}  // namespace

// Rounds both sides up to 16 pixels: 17 × 3 becomes 32 × 16, which gives 512 * 6 + 2048 = 5120
// bytes.
std::size_t RB_JpegBufferSize(int width, int height) {
  const auto padded = [](int size) { return std::size_t((size + 15) / 16 * 16); };
  return padded(width) * padded(height) * 6 + 2048;
}

std::string R_ScreenshotFileName(const std::string& name, const char* extension) {
  if (!name.empty()) return Str::Format("screenshots/brindlemarch-%s.%s", name, extension);
  // The clock is read once, so all the names tried share one stamp and differ only in the counter.
  qtime_t t{};
  Com_LocalTime(&t);
  for (int counter = 0; counter <= kMaxCounter; ++counter) {
    std::string fileName = Str::Format(
        "screenshots/brindlemarch_%04d-%02d-%02d_%02d%02d%02d_%03d.%s", t.tm_year + 1900,
        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, counter, extension);
    if (!FS::HomePath::FileExists(fileName) && !R_FileWritePending(fileName)) return fileName;
  }
  return {};
}

const RenderCommand* ScreenshotCommand::ExecuteSelf() const {
  RB_QueueFileWrite(fileName, EncodeScreenshot(format, x, y, width, height));
  return NextCommand(this);
}
