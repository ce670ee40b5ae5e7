/*
 * Turns the raw bytes of a crash message into a text report and stores it as a new file.
 * ParseMessage has to come first, because FormatReport loops up to frameCount without checking it
 * again. FormatReport hands each frame address to LocateAddress, which scans the memory map text
 * from its first line for every address. The time and the process number are passed in rather than
 * looked up, and no state is kept between calls.
 */
#include "engine/crashserver/CrashReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace CrashServer {
namespace {

constexpr int kHexBase = 16;

// Reads a hexadecimal number at the front of text and removes it; false when there is none.
bool TakeHex(std::string_view& text, std::uint64_t& value) {
  // from_chars stops at the first character that is no hex digit and takes no "0x" prefix. A
  // number too large for 64 bits is an error too, and on an error text keeps its front.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, kHexBase);
  if (error != std::errc()) return false;
  text.remove_prefix(std::size_t(end - text.data()));
  return true;
}

// Removes the next field (up to a blank) and the blanks after it.
std::string_view TakeField(std::string_view& text) {
  std::size_t end = text.find(' ');
  std::string_view field = text.substr(0, end);
  // Without a blank the field is the whole rest. A text that starts with a blank gives an empty
  // field and loses just its blanks.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return field;
}

std::string Hex(std::uint64_t value) {
  char buffer[32];
  // Pads to eight digits and grows beyond that: 0x1234 becomes 0x00001234.
  std::snprintf(buffer, sizeof(buffer), "0x%08" PRIx64, value);
  return buffer;
}

std::tm UtcParts(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  return parts;
}

}  // namespace

bool ParseMessage(const void* data, std::size_t size, CrashProtocol::Message& message) {
  // The copy below needs the exact size. It also happens before the other checks, so message is
  // overwritten even when the result is false.
  if (size != sizeof(message)) return false;
  std::memcpy(&message, data, sizeof(message));
  return std::memcmp(message.magic, CrashProtocol::kMagic, sizeof(message.magic)) == 0 &&
         message.frameCount >= 0 && message.frameCount <= CrashProtocol::kMaxFrames;
}

std::string LocateAddress(std::uint64_t address, std::string_view memoryMap) {
  while (!memoryMap.empty()) {
    std::size_t end = memoryMap.find('\n');
    std::string_view line = memoryMap.substr(0, end);
    // The line is taken off before it is parsed, so each continue below moves on to the next line
    // and the loop ends on any text.
    memoryMap.remove_prefix(end == std::string_view::npos ? memoryMap.size() : end + 1);

    // start-end perms offset device inode [path]
    std::uint64_t start, stop, offset;
    if (!TakeHex(line, start) || line.empty() || line.front() != '-') continue;
    line.remove_prefix(1);
    if (!TakeHex(line, stop) || line.empty() || line.front() != ' ') continue;
    TakeField(line);  // the blank
    TakeField(line);  // permissions
    if (!TakeHex(line, offset)) continue;
    // TakeHex has already consumed the offset, so this removes only the blank after it.
    TakeField(line);
    TakeField(line);  // device
    TakeField(line);  // inode
    // The end address is exclusive: 0x30000 is not in 00020000-00030000.
    if (address < start || address >= stop) continue;
    std::string path = line.empty() ? std::string("[anonymous]") : std::string(line);
    char buffer[32];
    // Gives the position in the file, not in the mapping: 0xb6e00010 in a mapping at b6e00000 with
    // offset 2000 gives 0x10 + 0x2000 = 0x2010.
    std::snprintf(buffer, sizeof(buffer), "+0x%" PRIx64, address - start + offset);
    return path + buffer;
  }
  return "?";
}

std::string FormatReport(const CrashProtocol::Message& message, pid_t process,
                         std::string_view memoryMap, std::time_t when) {
  std::string report = "Brindlemarch crash report\n";
  const std::tm time = UtcParts(when);
  char timeText[32];
  std::strftime(timeText, sizeof(timeText), "%Y-%m-%d %H:%M:%S UTC", &time);
  report += std::string("Time: ") + timeText + "\n";
  report += "Process: " + std::to_string(process) + "\n";
  report += "Thread: " + std::to_string(message.thread) + "\n";
  report += "Signal: " + std::to_string(message.signal) + " (" + strsignal(message.signal) + ")\n";
  report += "Signal code: " + std::to_string(message.code) + "\n";
  // A signal that a process sent carries no faulting address.
  report += "Fault address: " +
            (message.code > 0 ? Hex(message.faultAddress) : std::string("none (signal was sent)")) +
            "\n";
  report += "Backtrace:\n";
  for (int i = 0; i < message.frameCount; ++i) {
    report += "  #" + std::to_string(i) + " " + Hex(message.frames[i]) + " " +
              LocateAddress(message.frames[i], memoryMap) + "\n";
  }
  report += "Memory map:\n";
  report += memoryMap;
  if (!memoryMap.empty() && memoryMap.back() != '\n') report += '\n';
  return report;
}

std::string WriteReport(const std::string& directory, std::string_view text, pid_t process,
                        std::time_t when) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  const std::tm time = UtcParts(when);
  char timeText[32];
  std::strftime(timeText, sizeof(timeText), "%Y%m%d-%H%M%S", &time);
  path += std::string("crash-") + timeText + "-" + std::to_string(process) + ".txt";
  // The name is only exact to the second, so O_EXCL makes a second report of one process in the
  // same second fail instead of overwriting the first.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // close may change errno, which the caller reads to report why the write failed.
      int error = errno;
      close(fd);
      errno = error;
      return "";
    }
    // write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(std::size_t(written));
  }
  if (close(fd) != 0) return "";
  return path;
}

}  // namespace CrashServer
