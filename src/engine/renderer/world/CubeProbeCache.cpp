/*
 * Saves the index of a cube probe grid as text and reads it back if it still fits the current
 * world. The text holds a line with version and BSP header, one with size and spacing, one with
 * the grid dimensions and probe count, then one line per probe origin and one per grid cell.
 * Writer and reader must agree on that order, and a change to it needs a new
 * kCubeProbeCacheVersion so that older text is refused. Reading goes through IndexReader, which
 * stops at the first mismatch or malformed line, logs a notice and returns no index.
 */
#include "engine/renderer/world/CubeProbeCache.h"

#include <charconv>
#include <cmath>

#include "engine/core/Log.h"

namespace {

Log::Logger cacheLog("renderer.world");

// Fixed six decimals, as "%f" writes them but in every locale.
void AppendFloat(std::string& out, float value) {
  // Enough for any finite float: the largest has 39 digits before the point, plus sign, point and
  // six decimals, 47 characters in all.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
  out.append(text, result.ptr);
}

void AppendUnsigned(std::string& out, std::uint32_t value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  out.append(text, result.ptr);
}

// The lines of the text that end in '\n', without it and without any '\r'; what follows the last
// '\n' is a line cut short and is not given.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  // Overwrites the caller's string, so views into the previous line are invalid after a call. For
  // "1 2\n3" the first call gives "1 2" and the second returns false with "3" left over, so AtEnd
  // stays false.
  bool Next(std::string& line) {
    const std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos) return false;
    line.clear();
    for (char c : rest_.substr(0, end)) {
      if (c != '\r') line.push_back(c);
    }
    rest_.remove_prefix(end + 1);
    ++number_;
    return true;
  }
  bool AtEnd() const { return rest_.empty(); }
  int Number() const { return number_; }

 private:
  std::string_view rest_;
  int number_ = 0;
};

// Fields separated by single spaces.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = line.find(' ', start);
    // Without a further space, space is npos and the count becomes huge, which substr cuts to the
    // end of the line. Two spaces in a row give an empty field, and an empty line gives one, which
    // the parsers refuse.
    fields.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

// The whole field has to be digits: "12x", "-1", "+1" and an empty field fail, as does 4294967296,
// which no longer fits 32 bits.
bool ParseUnsigned(std::string_view field, std::uint32_t& value) {
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  return !field.empty() && result.ec == std::errc{} && result.ptr == end;
}

bool ParseFloat(std::string_view field, float& value) {
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  // from_chars accepts "inf" and "nan" too, so the finite check keeps them out of the origins.
  return !field.empty() && result.ec == std::errc{} && result.ptr == end && std::isfinite(value);
}

// A line of exactly as many unsigned fields as values has.
bool ParseUnsignedLine(std::string_view line, std::span<std::uint32_t> values) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() != values.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!ParseUnsigned(fields[i], values[i])) return false;
  }
  return true;
}

// Checks the three header lines against the key before it collects origins and cells. It keeps a
// reference to the key and views of text and path, so these must outlive it, and Read moves the
// result out, so one reader serves one call.
class IndexReader {
 public:
  IndexReader(std::string_view text, const CubeProbeGridKey& key, std::string_view path)
      : lines_(text), key_(key), path_(path) {}

  std::optional<CubeProbeIndex> Read() {
    if (!MatchesWorld() || !MatchesParameters() || !MatchesGrid() || !ReadOrigins() ||
        !ReadCells()) {
      return std::nullopt;
    }
    // Any text after the last cell makes the index malformed, even a blank line or an unfinished
    // one.
    if (!lines_.AtEnd()) {
      Malformed(lines_.Number() + 1);
      return std::nullopt;
    }
    return std::move(index_);
  }

 private:
  // False, with the notice, when the line is missing.
  bool NextLine() {
    if (lines_.Next(line_)) return true;
    cacheLog.Notice("Saved cube probe grid %s ends before line %d", path_, lines_.Number() + 1);
    return false;
  }

  // Always returns false, so callers can log and fail in one expression.
  bool Malformed(int line) {
    cacheLog.Notice("Saved cube probe grid %s is malformed at line %d", path_, line);
    return false;
  }

  // The next line as exactly as many unsigned values as the span holds.
  bool NextUnsignedLine(std::span<std::uint32_t> values) {
    if (!NextLine()) return false;
    return ParseUnsignedLine(line_, values) || Malformed(lines_.Number());
  }

  bool MatchesWorld() {
    if (!NextLine()) return false;
    // Splits at the first space only, so the BSP header may contain spaces itself.
    const std::size_t space = line_.find(' ');
    std::uint32_t version = 0;
    if (space == std::string::npos ||
        !ParseUnsigned(std::string_view(line_).substr(0, space), version)) {
      return Malformed(lines_.Number());
    }
    const std::string_view header = std::string_view(line_).substr(space + 1);
    if (version == kCubeProbeCacheVersion && header == key_.bspHeader) return true;
    cacheLog.Notice(
        "Saved cube probe version or BSP header doesn't match the current one (current: version: "
        "%u, header: %s; saved: version: %u, header: %s)",
        kCubeProbeCacheVersion, key_.bspHeader, version, header);
    return false;
  }

  bool MatchesParameters() {
    std::uint32_t saved[2];
    if (!NextUnsignedLine(saved)) return false;
    if (saved[0] == key_.size && saved[1] == key_.spacing) return true;
    cacheLog.Notice(
        "Saved cube probe parameters don't match current ones (current: size: %u, spacing: %u; "
        "saved: size: %u, spacing: %u)",
        key_.size, key_.spacing, saved[0], saved[1]);
    return false;
  }

  bool MatchesGrid() {
    std::uint32_t saved[4];
    if (!NextUnsignedLine(saved)) return false;
    // The count comes from the text and isn't compared with the key; ReadOrigins and ReadCells
    // depend on it, so this line has to be read before them.
    numProbes_ = saved[3];
    if (saved[0] == key_.dims[0] && saved[1] == key_.dims[1] && saved[2] == key_.dims[2]) {
      return true;
    }
    cacheLog.Notice(
        "Saved cube probe grid dimensions don't match current ones (current: %u %u %u; saved: %u "
        "%u %u)",
        key_.dims[0], key_.dims[1], key_.dims[2], saved[0], saved[1], saved[2]);
    return false;
  }

  bool ReadOrigins() {
    // Each origin has a line of its own: a count beyond the lines is found when they run out.
    for (std::uint32_t i = 0; i < numProbes_; ++i) {
      if (!NextLine()) return false;
      // The fields are views into line_ and hold only until the next NextLine.
      const std::vector<std::string_view> fields = Fields(line_);
      std::array<float, 3> origin{};
      bool valid = fields.size() == 3;
      for (std::size_t k = 0; valid && k < 3; ++k) valid = ParseFloat(fields[k], origin[k]);
      if (!valid) return Malformed(lines_.Number());
      index_.origins.push_back(origin);
    }
    return true;
  }

  bool ReadCells() {
    // Widening the first factor makes the product 64 bits wide. It comes from the key rather than
    // the text, and the dimensions have matched by now, so a wrong file can't decide how much is
    // reserved.
    const std::uint64_t total = std::uint64_t(key_.dims[0]) * key_.dims[1] * key_.dims[2];
    index_.cells.reserve(std::size_t(total));
    for (std::uint64_t cell = 0; cell < total; ++cell) {
      std::uint32_t probe = 0;
      if (!NextLine()) return false;
      if (!ParseUnsigned(line_, probe)) return Malformed(lines_.Number());
      // Probe 0 is not counted among the saved ones.
      if (probe > numProbes_) {
        cacheLog.Notice("Saved cube probe grid %s gives cell %u probe %u of %u", path_,
                        std::uint32_t(cell), probe, numProbes_);
        return false;
      }
      index_.cells.push_back(probe);
    }
    return true;
  }

  Lines lines_;
  const CubeProbeGridKey& key_;
  std::string_view path_;
  std::string line_;
  std::uint32_t numProbes_ = 0;
  CubeProbeIndex index_;
};

}  // namespace

// Leaves out probe 0 and writes the others in order. With dimensions 2 1 1 and three probes the
// third line is "2 1 1 2", followed by two origins and two cells. The number of cells isn't
// written, so cells must hold exactly the product of the dimensions for the text to be read back.
std::string R_WriteCubeProbeIndex(const CubeProbeGridKey& key,
                                  std::span<const cubemapProbe_t> probes,
                                  std::span<const std::uint32_t> cells) {
  std::string out;
  // Only an estimate to save reallocations; the string grows if lines are longer.
  out.reserve(64 + probes.size() * 40 + cells.size() * 4);
  AppendUnsigned(out, kCubeProbeCacheVersion);
  out += ' ';
  out += key.bspHeader;
  out += '\n';
  AppendUnsigned(out, key.size);
  out += ' ';
  AppendUnsigned(out, key.spacing);
  out += '\n';
  for (std::uint32_t dim : key.dims) {
    AppendUnsigned(out, dim);
    out += ' ';
  }
  // An empty span is written as 0, since size() - 1 would wrap around to a huge count.
  AppendUnsigned(out, probes.empty() ? 0 : std::uint32_t(probes.size() - 1));
  out += '\n';
  for (std::size_t i = 1; i < probes.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      AppendFloat(out, probes[i].origin[k]);
      out += k < 2 ? ' ' : '\n';
    }
  }
  for (std::uint32_t probe : cells) {
    AppendUnsigned(out, probe);
    out += '\n';
  }
  return out;
}

std::optional<CubeProbeIndex> R_ReadCubeProbeIndex(std::string_view text,
                                                   const CubeProbeGridKey& key,
                                                   std::string_view path) {
  return IndexReader(text, key, path).Read();
}
