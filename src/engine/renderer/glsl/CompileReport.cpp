/*
 * Turns a failed GLSL compile into a readable warning. The driver's log is fetched from GL and
 * split into lines, and the parser of the driver family reads a line number, and where given a
 * column or token, from each. The listing then walks the source and puts every record under the
 * line whose number it carries. One cursor runs through the records, so they are expected in the
 * order in which the listing reaches their lines.
 */
#include "engine/renderer/glsl/CompileReport.h"

#include <algorithm>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace {

// From GLSL 3.30 the line after "#line N" is line N.
constexpr int kLineDirectiveChangeVersion = 330;
// Room of the listing's number field and its ": ".
constexpr std::size_t kMarkerIndent = 6;
constexpr std::string_view kLineDirective = "#line ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns a view into the text, which must outlive it. The check on the start matters because
// substr throws when it begins past the end.
std::string_view DigitsAt(std::string_view text, std::size_t at) {
  if (at > text.size()) return {};
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(at, end - at);
}

// The whole run of digits as a number; false for an empty run or one that does not fit.
bool ParseDigits(std::string_view digits, int& value) {
  return !digits.empty() && Str::ParseInt(digits, value);
}

// "ERROR: 0:12: message": past the "ERROR: " letters, the source number, then the line.
bool ParseAmdIntel(std::string_view line, GLSL_InfoLogError& error) {
  // The argument is a set of characters, not a prefix. In "ERROR: 0:12: message" the search stops
  // at the source number 0, the next steps skip it and the colon, and 12 is read.
  std::size_t at = line.find_first_not_of("ERO: ");
  if (at == std::string_view::npos) return false;
  at += DigitsAt(line, at).size();
  while (at < line.size() && !IsDigit(line[at])) ++at;
  std::string_view digits = DigitsAt(line, at);
  // A number that ends the line has no message behind it, so the line is not taken as an error.
  if (at + digits.size() >= line.size()) return false;
  return ParseDigits(digits, error.line);
}

// "0:12(5): error: message": the line after the first ':', the column after the first '('.
bool ParseMesa(std::string_view line, GLSL_InfoLogError& error) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !ParseDigits(DigitsAt(line, colon + 1), error.line)) {
    return false;
  }
  // A line without a parenthesis is still a record; its column keeps the -1 it was created with.
  std::size_t paren = line.find('(');
  if (paren == std::string_view::npos) return true;
  return ParseDigits(DigitsAt(line, paren + 1), error.column);
}

// "0(12) : error C0000: ... at token \"}\"": the line in parentheses, the last quoted text.
bool ParseNvidia(std::string_view line, GLSL_InfoLogError& error) {
  std::size_t paren = line.find('(');
  if (paren == std::string_view::npos) return false;
  std::string_view digits = DigitsAt(line, paren + 1);
  if (paren + 1 + digits.size() >= line.size() || !ParseDigits(digits, error.line)) return false;
  std::size_t last = line.rfind('"');
  // With the last quote at position 0, last - 1 would wrap around, so that case is left out. A
  // lone quote leaves the token empty and the record still counts.
  if (last != std::string_view::npos && last > 0) {
    std::size_t before = line.rfind('"', last - 1);
    if (before != std::string_view::npos) error.token = line.substr(before + 1, last - before - 1);
  }
  return true;
}

// The value "#line" sets: the optionally signed leading digits up to the next blank.
long long LineDirectiveValue(std::string_view line) {
  // The caller has checked that the line starts with kLineDirective, so this substr cannot throw.
  std::string_view rest = line.substr(kLineDirective.size());
  bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  long long value = 0;
  constexpr long long kLimit = 1000000000;
  for (char c : rest) {
    if (!IsDigit(c)) break;
    // The cap keeps the multiplication from overflowing however many digits follow.
    value = std::min(value * 10 + (c - '0'), kLimit);
  }
  return negative ? -value : value;
}

std::string MarkerLine(std::string_view line, const GLSL_InfoLogError& error) {
  std::size_t tabs = 0;
  while (tabs < line.size() && line[tabs] == '\t') ++tabs;
  // Under a line of tabs alone the marker counts columns with '-'.
  if (tabs == line.size()) tabs = 0;
  // The dashes cover the "%4lld: " prefix of the listing, four digits plus two characters. Leading
  // tabs are copied after them so that the marker lines up at any tab width.
  std::string marker(kMarkerIndent, '-');
  marker.append(tabs, '\t');
  // A column inside the line gets one caret: for a tab followed by "foo;" and column 3 the marker
  // is six dashes, the tab, then "-^--".
  if (error.column >= 1 && std::size_t(error.column) <= line.size()) {
    for (std::size_t i = tabs; i < line.size(); ++i) {
      marker += i + 1 == std::size_t(error.column) ? '^' : '-';
    }
    return marker;
  }
  if (!line.empty() && !error.token.empty()) {
    std::string under(line.size() - tabs, '-');
    // Marks the first character of each occurrence, since the log gives no column. The search
    // resumes one character further on: token "a" in "a + aa" gives "^---^^".
    for (std::size_t at = line.find(error.token, tabs); at != std::string_view::npos;
         at = line.find(error.token, at + 1)) {
      under[at - tabs] = '^';
    }
    return marker + under;
  }
  return std::string(line.size() + kMarkerIndent, '^');
}

}  // namespace

std::string GLSL_GetInfoLog(GLuint object) {
  GLint length = 0;
  std::string log;
  if (glIsShader(object)) {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    log.resize(std::size_t(std::max(length, 0)));
    if (length > 0) glGetShaderInfoLog(object, length, &length, log.data());
  } else if (glIsProgram(object)) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    log.resize(std::size_t(std::max(length, 0)));
    if (length > 0) glGetProgramInfoLog(object, length, &length, log.data());
  } else {
    Log::Warn("object is not a shader or program");
    return {};
  }
  // GL counts the terminating null in the queried length but not in the length it writes back, so
  // this resize cuts the null off.
  log.resize(std::size_t(std::max(length, 0)));
  return log;
}

std::vector<GLSL_InfoLogError> GLSL_ParseInfoLog(std::string_view log, glDriverVendor_t vendor) {
  bool (*parse)(std::string_view, GLSL_InfoLogError&) = nullptr;
  switch (vendor) {
    case glDriverVendor_t::ATI:
    case glDriverVendor_t::INTEL:
      parse = ParseAmdIntel;
      break;
    case glDriverVendor_t::MESA:
      parse = ParseMesa;
      break;
    case glDriverVendor_t::NVIDIA:
      parse = ParseNvidia;
      break;
    default:
      Log::Warn("Unable to parse shader info log errors: unknown format");
      return {};
  }
  std::vector<GLSL_InfoLogError> errors;
  while (!log.empty()) {
    std::size_t end = std::min(log.find('\n'), log.size());
    std::string_view line = log.substr(0, end);
    // The last line may have no newline, and removing more than the view holds is undefined, hence
    // the minimum.
    log.remove_prefix(std::min(end + 1, log.size()));
    // The parsers leave untouched what a line does not give, so the defaults here are what the
    // caller sees.
    GLSL_InfoLogError error{0, -1, {}, std::string(line)};
    if (parse(line, error)) errors.push_back(std::move(error));
  }
  return errors;
}

std::string GLSL_AnnotatedListing(std::string_view source,
                                  const std::vector<GLSL_InfoLogError>& errors, int glslVersion) {
  // The first line of a source is line 1.
  long long line = 1;
  std::size_t pending = 0;
  std::string listing;
  for (std::size_t end = source.find('\n'); end != std::string_view::npos;
       end = source.find('\n')) {
    std::string_view text = source.substr(0, end);
    source.remove_prefix(end + 1);
    if (text.starts_with(kLineDirective)) {
      line = LineDirectiveValue(text);
      if (glslVersion >= kLineDirectiveChangeVersion) --line;
    }
    listing += Str::Format("%4lld: ", line);
    listing.append(text);
    listing += '\n';
    // A loop, because several records in a row can name the same line.
    while (pending < errors.size() && errors[pending].line == line) {
      listing += MarkerLine(text, errors[pending]) + "\n" + errors[pending].message + "\n\n";
      ++pending;
    }
    ++line;
  }
  return listing;
}

// Needs glConfigExt filled in already, since its driver vendor picks the log format and its GLSL
// version the line numbering. The raw log follows the listing, so log lines that no parser
// accepted are still shown.
void GLSL_ReportCompileFailure(std::string_view programName, GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  std::string source(std::size_t(std::max(length, 0)), '\0');
  if (length > 0) glGetShaderSource(shader, length, &length, source.data());
  source.resize(std::size_t(std::max(length, 0)));
  std::string log = GLSL_GetInfoLog(shader);
  std::vector<GLSL_InfoLogError> errors = GLSL_ParseInfoLog(log, glConfigExt.driverVendor);
  Log::Warn("Source for shader program %s:\n%s", programName,
            GLSL_AnnotatedListing(source, errors, glConfigExt.shadingLanguageVersion));
  Log::Warn("Compile log:\n%s", log);
}
