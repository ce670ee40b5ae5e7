/*
 * Walks a format string once, copying literal text and parsing each conversion into a FormatSpec,
 * which goes to the print function stored with its argument. The argument's type thus picks the
 * printer, and the conversion letter only shapes the result. Numbers are rendered by snprintf from
 * a rebuilt conversion text, while text, single characters and pointers are padded here.
 * Everything is appended to one string, so an early end keeps what was already printed.
 */
#include "engine/core/Format.h"

#include <cstdio>
#include <cstring>

namespace Str::detail {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Builds the C conversion text for one value ("%-+08.3llx") into buf; letter is the conversion
// letter and lengthModifier the length text ("ll", or "" for doubles).
void BuildCSpec(char* buf, const FormatSpec& spec, const char* lengthModifier, char letter,
                bool withPrecision) {
  // With a non-negative width the text takes at most 30 bytes including its terminator; callers
  // supply 64.
  char* p = buf;
  *p++ = '%';
  if (spec.leftAlign) *p++ = '-';
  if (spec.plusSign) *p++ = '+';
  if (spec.spaceSign) *p++ = ' ';
  if (spec.alternate) *p++ = '#';
  if (spec.zeroPad && !spec.leftAlign) *p++ = '0';
  // A width of 0 is written too; C reads it as a zero flag without a width, which pads nothing.
  p += std::snprintf(p, 16, "%d", spec.width);
  if (withPrecision && spec.precision >= 0) p += std::snprintf(p, 16, ".%d", spec.precision);
  std::size_t len = std::strlen(lengthModifier);
  std::memcpy(p, lengthModifier, len);
  p += len;
  *p++ = letter;
  *p = '\0';
}

// The conversion text is built above from a parsed, known-good spec.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
void AppendC(std::string& out, const char* cspec, T value) {
  char small[128];
  int needed = std::snprintf(small, sizeof(small), cspec, value);
  if (needed < 0) return;
  // needed leaves out the terminator, so a result of exactly 128 characters was cut short and
  // takes the second pass. Printing 1e300 with "%f" needs 308 characters, for example.
  if (static_cast<std::size_t>(needed) < sizeof(small)) {
    out.append(small, static_cast<std::size_t>(needed));
    return;
  }
  std::size_t start = out.size();
  // The extra byte holds the terminator snprintf writes; the last resize removes it again.
  out.resize(start + static_cast<std::size_t>(needed) + 1);
  std::snprintf(out.data() + start, static_cast<std::size_t>(needed) + 1, cspec, value);
  out.resize(start + static_cast<std::size_t>(needed));
}
#pragma GCC diagnostic pop

// Width counts bytes: "ab" in width 6 gets four spaces, in front or, when left-aligned, behind.
void Pad(std::string& out, const FormatSpec& spec, std::string_view text) {
  std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  std::size_t fill = width > text.size() ? width - text.size() : 0;
  if (!spec.leftAlign) out.append(fill, ' ');
  out.append(text);
  if (spec.leftAlign) out.append(fill, ' ');
}

bool IsIntegerConversion(char c) {
  return std::strchr("diuoxX", c) != nullptr;
}

bool IsFloatConversion(char c) {
  return std::strchr("eEfFgG", c) != nullptr;
}

// Reads a decimal number; returns false when no digit is there.
bool ReadNumber(std::string_view format, std::size_t& pos, int& value) {
  if (pos >= format.size() || !IsDigit(format[pos])) return false;
  long long n = 0;
  while (pos < format.size() && IsDigit(format[pos])) {
    // Stops growing at nine digits, so the result fits an int, but the loop still consumes the
    // remaining digits.
    if (n < 100000000) n = n * 10 + (format[pos] - '0');
    ++pos;
  }
  value = static_cast<int>(n);
  return true;
}

// Reads a '*' width or precision, optionally positional ("*2$"); position is 0 when not positional.
bool ReadStar(std::string_view format, std::size_t& pos, int& position) {
  if (pos >= format.size() || format[pos] != '*') return false;
  ++pos;
  std::size_t save = pos;
  position = 0;
  if (ReadNumber(format, pos, position) && pos < format.size() && format[pos] == '$') {
    ++pos;
  } else {
    // Digits without a '$' are not a position, so reading resumes right after the '*'.
    pos = save;
    position = 0;
  }
  return true;
}

}  // namespace

void PrintSigned(std::string& out, const FormatSpec& spec, long long value, int bytes) {
  char cspec[64];
  char c = spec.conversion;
  if (c == 'c') {
    PrintChar(out, spec, static_cast<char>(value));
    return;
  }
  if (c == 'x' || c == 'X' || c == 'o') {
    // Hexadecimal and octal show the two's complement bits of the value's own width.
    BuildCSpec(cspec, spec, "ll", c, true);
    unsigned long long bits = static_cast<unsigned long long>(value);
    // Sign extension to long long is cut off here: an int of -1 prints "ffffffff" for "%x", not
    // sixteen digits. Eight-byte values skip this because a shift by 64 is undefined.
    if (bytes < 8) bits &= (1ULL << (8 * bytes)) - 1;
    AppendC(out, cspec, bits);
    return;
  }
  FormatSpec decimal = spec;
  // For an integer, C takes precision as a minimum digit count. Dropping it under other letters
  // makes "%.2f" print 7 as "7", not "07".
  if (!IsIntegerConversion(c)) decimal.precision = -1;
  BuildCSpec(cspec, decimal, "ll", 'd', true);
  AppendC(out, cspec, value);
}

void PrintUnsigned(std::string& out, const FormatSpec& spec, unsigned long long value) {
  char cspec[64];
  char c = spec.conversion;
  if (c == 'c') {
    PrintChar(out, spec, static_cast<char>(value));
    return;
  }
  FormatSpec integer = spec;
  if (!IsIntegerConversion(c)) integer.precision = -1;
  char letter = (c == 'x' || c == 'X' || c == 'o') ? c : 'u';
  BuildCSpec(cspec, integer, "ll", letter, true);
  AppendC(out, cspec, value);
}

void PrintFloat(std::string& out, const FormatSpec& spec, double value) {
  char cspec[64];
  // A double under "%d" or "%s" falls back to 'g' but keeps its precision, so "%.3s" prints
  // 3.14159 as "3.14".
  char letter = IsFloatConversion(spec.conversion) ? spec.conversion : 'g';
  BuildCSpec(cspec, spec, "", letter, true);
  AppendC(out, cspec, value);
}

void PrintChar(std::string& out, const FormatSpec& spec, char value) {
  // PrintChar and PrintSigned call each other, but not endlessly: integer letters go there, 'c'
  // comes back here and ends in Pad. So 'A' under "%d" prints 65, and 65 under "%c" prints A.
  if (IsIntegerConversion(spec.conversion)) {
    PrintSigned(out, spec, static_cast<int>(value), 1);
    return;
  }
  Pad(out, spec, std::string_view(&value, 1));
}

void PrintText(std::string& out, const FormatSpec& spec, std::string_view text) {
  if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size()) {
    text = text.substr(0, static_cast<std::size_t>(spec.precision));
  }
  Pad(out, spec, text);
}

void PrintCString(std::string& out, const FormatSpec& spec, const char* text) {
  // Tested before null, so a null string under "%p" prints "0x0" rather than the placeholder.
  if (spec.conversion == 'p') {
    PrintPointer(out, spec, text);
    return;
  }
  if (text == nullptr) {
    PrintText(out, spec, "<nullptr>");
    return;
  }
  // The bounded length search reads no further than the precision, so a buffer without a
  // terminator can be printed when the precision stays within its size.
  if (spec.precision >= 0) {
    PrintText(out, spec,
              std::string_view(text, strnlen(text, static_cast<std::size_t>(spec.precision))));
    return;
  }
  PrintText(out, spec, text);
}

void PrintPointer(std::string& out, const FormatSpec& spec, const void* pointer) {
  char text[32];
  int len = std::snprintf(text, sizeof(text), "0x%llx",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
  FormatSpec padded = spec;
  padded.precision = -1;
  Pad(out, padded, std::string_view(text, static_cast<std::size_t>(len)));
}

void PrintStreamed(std::string& out, const FormatSpec& spec, const std::string& streamed) {
  PrintText(out, spec, streamed);
}

std::string FormatList(std::string_view format, const FormatArg* args, std::size_t count) {
  std::string out;
  out.reserve(format.size() + 16 * count);
  std::size_t next = 0;  // index of the next sequential argument
  std::size_t pos = 0;

  // Takes the argument for a conversion: the positional one when given, else the next one.
  auto take = [&](int positional) -> const FormatArg* {
    // Positional arguments leave next alone: with arguments 1 and 2, "%2$d %d" prints "2 1".
    std::size_t index = positional > 0 ? static_cast<std::size_t>(positional - 1) : next++;
    return index < count ? &args[index] : nullptr;
  };

  while (pos < format.size()) {
    std::size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    out.append(format.substr(pos, percent - pos));
    pos = percent + 1;
    if (pos < format.size() && format[pos] == '%') {
      out.push_back('%');
      ++pos;
      continue;
    }

    FormatSpec spec;
    // Positional argument: digits followed by '$'.
    int positional = 0;
    {
      // Leading digits may also be flags and a width. In "%08d" no '$' follows, so pos goes back
      // and the text is read again as flag 0 and width 8.
      std::size_t save = pos;
      int n = 0;
      if (ReadNumber(format, pos, n) && pos < format.size() && format[pos] == '$' && n > 0) {
        positional = n;
        ++pos;
      } else {
        pos = save;
      }
    }
    for (; pos < format.size(); ++pos) {
      char f = format[pos];
      if (f == '-') spec.leftAlign = true;
      else if (f == '+') spec.plusSign = true;
      else if (f == ' ') spec.spaceSign = true;
      else if (f == '#') spec.alternate = true;
      else if (f == '0') spec.zeroPad = true;
      else break;
    }
    if (spec.plusSign) spec.spaceSign = false;

    // Width and precision: digits, or '*' taking the value from an argument.
    int star = 0;
    if (ReadStar(format, pos, star)) {
      // Stars take their arguments before the value does: "%*.*f" with 8, 2 and 3.14159 prints
      // "3.14" after four spaces.
      const FormatArg* arg = take(star);
      if (arg == nullptr) return out;
      int width = 0;
      // A non-integer argument yields 0 here, which means no padding.
      arg->toInt(arg->value, width);
      if (width < 0) {
        spec.leftAlign = true;
        // A width of -6 becomes left-aligned 6. INT32_MIN has no positive counterpart in an int,
        // so it becomes 0.
        width = width == INT32_MIN ? 0 : -width;
      }
      spec.width = width;
    } else {
      ReadNumber(format, pos, spec.width);
    }

    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      // A dot without digits means precision 0, as in C; ReadNumber leaves the value alone when it
      // finds none.
      spec.precision = 0;
      if (ReadStar(format, pos, star)) {
        const FormatArg* arg = take(star);
        if (arg == nullptr) return out;
        int precision = 0;
        arg->toInt(arg->value, precision);
        spec.precision = precision < 0 ? -1 : precision;
      } else {
        ReadNumber(format, pos, spec.precision);
      }
    }

    // Length modifiers are accepted and ignored.
    while (pos < format.size() && std::strchr("hlLqjzt", format[pos]) != nullptr) ++pos;
    if (pos >= format.size()) return out;  // the format ends inside a conversion
    spec.conversion = format[pos++];
    if (std::strchr("diuoxXpeEfFgGcs", spec.conversion) == nullptr) {
      spec.conversion = 's';  // unsupported conversions print the type's default form
    }
    // Integers reach snprintf even under 's', where the flag would still act: without this, "%05s"
    // would print 42 as "00042" instead of padding with spaces.
    if (spec.zeroPad && !IsIntegerConversion(spec.conversion) &&
        !IsFloatConversion(spec.conversion)) {
      spec.zeroPad = false;
    }

    // Taken last, after any star arguments have advanced next.
    const FormatArg* arg = take(positional);
    if (arg == nullptr) return out;
    arg->print(out, spec, arg->value);
  }
  return out;
}

}  // namespace Str::detail
